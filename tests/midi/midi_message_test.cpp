/*
 * Checks how a CMidiMessage template turns values into short and system exclusive messages, and
 * how a router turns incoming messages back into values for listeners. Configure functions set the
 * kind and fields of a fresh template; what it sends is read back from a fake owner, and decoding
 * is driven by feeding messages into that owner's router and comparing what a recording listener
 * heard. Two pieces of state carry over between calls: a template skips a repeat of the value it
 * sent last, and kinds made of several controllers depend on the controller that came before on
 * the same channel. Tests therefore build new objects, clear the owner's record or invalidate the
 * cache before they count messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_test_support.h"

namespace {

using Configure = std::function<void(CMidiMessage&)>;

// Captures by value, so the returned function stays usable after the arguments are gone. Channel
// and number are stored as 16 bits without masking, which lets the decode table pass channel 16 or
// number 169 and see them stay out of range.
Configure Controller(int channel, int number) {
  return [=](CMidiMessage& t) {
    t.SetKind(MessageKind::ControlChange);
    t.channel = static_cast<uint16_t>(channel);
    t.number = static_cast<uint16_t>(number);
  };
}

// Sets up two-controller kinds, where first and second are the order on the wire. For
// ControlChange14 the first carries the upper 7 bits, for ControlChange14LsbFirst the lower 7.
Configure Pair(MessageKind kind, int channel, int first, int second) {
  return [=](CMidiMessage& t) {
    t.SetKind(kind);
    t.channel = static_cast<uint16_t>(channel);
    t.number = static_cast<uint16_t>(first);
    t.number2 = static_cast<uint16_t>(second);
  };
}

// Describes a value controller that counts only directly after a prefix controller holding a given
// value. Qualified(15, 44, 1, 45) sending 5 gives controller 44 = 1, then controller 45 = 5, both
// on channel 15.
Configure Qualified(int channel, int prefixNumber, int prefixValue, int number) {
  return [=](CMidiMessage& t) {
    t.SetKind(MessageKind::QualifiedControlChange);
    t.channel = static_cast<uint16_t>(channel);
    t.prefixNumber = static_cast<uint16_t>(prefixNumber);
    t.prefixValue = static_cast<uint16_t>(prefixValue);
    t.number = static_cast<uint16_t>(number);
  };
}

// Only Nrpn writes nrpnNumber; any other kind passed here ends up in rpnNumber.
Configure Parameter(MessageKind kind, int channel, int parameter) {
  return [=](CMidiMessage& t) {
    t.SetKind(kind);
    t.channel = static_cast<uint16_t>(channel);
    (kind == MessageKind::Nrpn ? t.nrpnNumber : t.rpnNumber) = static_cast<uint16_t>(parameter);
  };
}

// Writes the note for each kind given; kinds without a note pass the default 0.
Configure Simple(MessageKind kind, int channel, int noteNumber = 0) {
  return [=](CMidiMessage& t) {
    t.SetKind(kind);
    t.channel = static_cast<uint16_t>(channel);
    t.note = static_cast<uint16_t>(noteNumber);
  };
}

// Must stay defined above the decode table: that table is built during static initialization
// through Sysex and Bytes, which copy these vectors, and objects in one source file are
// initialized in order of definition.
const std::vector<BYTE> kHead = {0xF0, 0x7D, 0x01, 0x02, 0x03};
const std::vector<BYTE> kTail = {0xF7};

// The message sent is the head, then one or two value bytes, then the tail. Head and tail are
// captured as copies, so the template can be configured long after the caller's vectors are gone.
Configure Sysex(MessageKind kind, std::vector<BYTE> head = kHead, std::vector<BYTE> tail = kTail) {
  return [=](CMidiMessage& t) {
    t.SetKind(kind);
    t.SetSysexHead(head.data(), static_cast<DWORD>(head.size()));
    // An empty tail is left unset instead of being written, so a template that already has a tail
    // would keep it. Use this on fresh templates.
    if (!tail.empty()) t.SetSysexTail(tail.data(), static_cast<DWORD>(tail.size()));
  };
}

// Runs the wrapped setup first and sets the match fields last, so the setup cannot overwrite them.
Configure WithMatch(Configure setup, int32_t value) {
  return [=](CMidiMessage& t) {
    setup(t);
    t.matchValueEnabled = true;
    t.matchValue = value;
  };
}

// Builds the full message expected from a template with the default head: Bytes({0x0A, 0x05})
// gives F0 7D 01 02 03 0A 05 F7. Pass withTail = false to pair with a template that has no tail.
std::vector<BYTE> Bytes(std::vector<BYTE> middle, bool withTail = true) {
  std::vector<BYTE> all = kHead;
  all.insert(all.end(), middle.begin(), middle.end());
  if (withTail) all.push_back(0xF7);
  return all;
}

// One incoming message: short when bytes is empty.
struct Event {
  // Status in the low byte, then the first and second data byte. 0x7F3C91 is a note-on with
  // channel bits 1, note 0x3C = 60 and velocity 127.
  DWORD message = 0;
  std::vector<BYTE> bytes;
};
Event Short(DWORD message) { return {message, {}}; }
Event Long(std::vector<BYTE> bytes) { return {0, std::move(bytes)}; }

void Feed(CMidiInputRouter& router, const std::vector<Event>& events) {
  for (const Event& event : events) {
    // Emptiness of bytes is the only mark of a short message, so a Long event with no bytes would
    // arrive as short message 0.
    if (event.bytes.empty()) {
      router.OnShortMessage(event.message);
    } else {
      router.OnLongMessage(static_cast<DWORD>(event.bytes.size()), event.bytes.data());
    }
  }
}

class MidiMessageTest : public testing::Test {
 protected:
  // Google Test makes a new fixture for each test, so no recorded message or registration leaks
  // between tests. The owner also outlives the templates, which are locals of the test bodies and
  // keep working with it until they are destroyed.
  FakeMidiOwner owner;
};

// --- kinds, ranges and part counts -------------------------------------------------------------

TEST_F(MidiMessageTest, SetKindSetsRangeAndPartCountForEveryKind) {
  struct Case {
    int kind;
    HRESULT result;
    int32_t range;
    int parts;
  };
  const Case cases[] = {
      {0, S_OK, 127, 1},    {1, S_OK, 127, 2},  {2, S_OK, 16383, 2}, {3, S_OK, 16383, 2}, {4, S_OK, 16383, 4},
      {5, S_OK, 16383, 4},  {6, S_OK, 127, 0},  {7, S_OK, 16383, 0}, {8, S_OK, 16383, 0}, {9, S_OK, 0, 0},
      {10, S_OK, 16383, 1}, {11, S_OK, 127, 1}, {12, S_OK, 127, 1},
  };
  for (const Case& c : cases) {
    CMidiMessage t(&owner);
    // A value no kind uses, so the check on range proves that SetKind wrote it, even for the kind
    // whose range is 0.
    t.range = -5;
    EXPECT_EQ(t.SetKind(static_cast<MessageKind>(c.kind)), c.result) << c.kind;
    EXPECT_EQ(t.range, c.range) << c.kind;
    EXPECT_EQ(t.PartCount(), c.parts) << c.kind;
  }
}

// A refused kind is still stored, so the template must stay harmless afterwards: no parts, nothing
// sent, nothing delivered. The number 41 matches the controller fed in below, so a template
// wrongly treated as a plain controller would be caught.
TEST_F(MidiMessageTest, KindAboveTwelveIsRefusedStoredAndInert) {
  for (int kind : {13, -1, 1000}) {
    CMidiMessage t(&owner);
    t.number = 41;
    EXPECT_EQ(t.SetKind(static_cast<MessageKind>(kind)), E_INVALIDARG);
    EXPECT_EQ(static_cast<int>(t.kind), kind);
    EXPECT_EQ(t.PartCount(), 0);
    EXPECT_EQ(t.Send(5), S_FALSE);
    EXPECT_TRUE(owner.Shorts().empty());
    EXPECT_TRUE(owner.Longs().empty());

    RecordingListener listener;
    ASSERT_EQ(t.AddListener(&listener), S_OK);
    owner.Router().OnShortMessage(Cc(0, 41, 5));
    const BYTE sysex[] = {0xF0, 0x05, 0xF7};
    owner.Router().OnLongMessage(sizeof sysex, sysex);
    EXPECT_TRUE(listener.ints.empty());
    // The listener is declared after the template and so destroyed first; it has to leave before
    // the scope ends. The same order holds in the decode and round-trip tests.
    t.RemoveListener(&listener);
  }
}

// --- composing and sending ---------------------------------------------------------------------

TEST_F(MidiMessageTest, SendComposesTheShortMessagesOfEachKindInOrder) {
  struct Case {
    const char* name;
    Configure setup;
    int32_t value;
    std::vector<DWORD> sent;
  };
  // Values above 7 bits are split by 128: 1285 = 10 * 128 + 5, and pitch bend 8193 = 64 * 128 + 1,
  // low half first in the message. The parameter kinds send four controllers, number before data:
  // 300 = 2 * 128 + 44 goes out as 44 then 2, and 1000 = 7 * 128 + 104 as 7 then 104. Order
  // matters, since the whole vector is compared.
  const std::vector<Case> cases = {
      {"controller", Controller(0, 7), 100, {Cc(0, 7, 100)}},
      {"controller masks the value", Controller(3, 7), 200, {Cc(3, 7, 200 & 0x7F)}},
      {"qualified", Qualified(15, 44, 1, 45), 5, {Cc(15, 44, 1), Cc(15, 45, 5)}},
      {"14-bit", Pair(MessageKind::ControlChange14, 15, 64, 80), 1285, {Cc(15, 64, 10), Cc(15, 80, 5)}},
      {"14-bit lsb first",
       Pair(MessageKind::ControlChange14LsbFirst, 15, 64, 80),
       1285,
       {Cc(15, 64, 5), Cc(15, 80, 10)}},
      {"nrpn", Parameter(MessageKind::Nrpn, 0, 300), 1000, {Cc(0, 98, 44), Cc(0, 99, 2), Cc(0, 6, 7), Cc(0, 38, 104)}},
      {"rpn", Parameter(MessageKind::Rpn, 2, 300), 1000, {Cc(2, 100, 44), Cc(2, 101, 2), Cc(2, 6, 7), Cc(2, 38, 104)}},
      {"pitch bend", Simple(MessageKind::PitchBend, 2), 8193, {0x4001E2}},
      {"note", Simple(MessageKind::Note, 1, 60), 127, {0x7F3C91}},
      {"channel pressure", Simple(MessageKind::ChannelPressure, 3), 90, {0x005AD3}},
      {"inactive", Simple(MessageKind::Inactive, 0), 5, {}},
  };
  for (const Case& c : cases) {
    CMidiMessage t(&owner);
    c.setup(t);
    // The owner is shared by all cases, so what earlier ones sent has to be dropped first.
    owner.Clear();
    t.Send(c.value);
    EXPECT_EQ(owner.Shorts(), c.sent) << c.name;
    // PartCount() is one past the last valid part index. Compose then yields just the low four
    // channel bits, with no status or data.
    EXPECT_EQ(t.Compose(c.value, t.PartCount()), static_cast<DWORD>(t.channel & 0x0F)) << c.name;
  }
}

TEST_F(MidiMessageTest, SendComposesSystemExclusiveMessagesAroundTheValue) {
  struct Case {
    MessageKind kind;
    int32_t value;
    std::vector<BYTE> sent;
  };
  // Sending masks to 7 bits, so 0x85 goes out as 0x05. Decoding does not mask, as the
  // SysEx7TakesTheByteUnmasked case shows.
  const Case cases[] = {
      {MessageKind::SysEx7, 0x85, Bytes({0x05})},
      {MessageKind::SysEx14, 1285, Bytes({0x0A, 0x05})},
      {MessageKind::SysEx14LsbFirst, 1285, Bytes({0x05, 0x0A})},
  };
  for (const Case& c : cases) {
    CMidiMessage t(&owner);
    Sysex(c.kind)(t);
    owner.Clear();
    EXPECT_EQ(t.Send(c.value), S_OK);
    ASSERT_EQ(owner.Longs().size(), 1u);
    EXPECT_EQ(owner.Longs()[0], c.sent);
    EXPECT_TRUE(owner.Shorts().empty());
  }
}

TEST_F(MidiMessageTest, SendNormalizedClampsAndRounds) {
  struct Case {
    int32_t range;
    float x;
    int32_t sent;
  };
  // Halves round up: 0.5 * 127 = 63.5 becomes 64 and 0.5 * 16383 = 8191.5 becomes 8192. Inputs
  // outside 0 to 1 are clamped, and NaN becomes 0.
  const Case cases[] = {
      {127, 0.0f, 0},      {127, 1.0f, 127}, {127, 0.5f, 64},
      {127, 2.0f, 127},    {127, -1.0f, 0},  {127, std::numeric_limits<float>::quiet_NaN(), 0},
      {16383, 0.5f, 8192},
  };
  for (const Case& c : cases) {
    CMidiMessage t(&owner);
    t.SetKind(MessageKind::ControlChange14);
    t.number = 1;
    t.number2 = 33;
    // Set after SetKind, which would overwrite it with the kind's own range. A 14-bit kind is used
    // for both ranges so that the whole sent value can be read: 8192 arrives as upper half 64 and
    // lower half 0.
    t.range = c.range;
    owner.Clear();
    t.SendNormalized(c.x);
    ASSERT_EQ(owner.Shorts().size(), 2u) << c.x;
    EXPECT_EQ(owner.Shorts()[0], Cc(0, 1, (c.sent >> 7) & 0x7F)) << c.x;
    EXPECT_EQ(owner.Shorts()[1], Cc(0, 33, c.sent & 0x7F)) << c.x;
  }
}

TEST_F(MidiMessageTest, RepeatsAreSuppressedUntilTheCacheIsInvalidated) {
  for (MessageKind kind : {MessageKind::ControlChange14, MessageKind::SysEx7}) {
    CMidiMessage t(&owner);
    Sysex(kind)(t);
    t.number = 1;
    t.number2 = 33;
    // One 14-bit send makes two short messages and one SysEx7 send makes one long message, so this
    // counts sends for either kind.
    auto sends = [&] { return owner.Shorts().size() / 2 + owner.Longs().size(); };
    owner.Clear();
    EXPECT_EQ(t.Send(100), S_OK);
    EXPECT_EQ(t.Send(100), S_FALSE);
    EXPECT_EQ(sends(), 1u);
    t.InvalidateSendCache();
    t.Send(100);
    EXPECT_EQ(sends(), 2u);
    // Only the last value is remembered: after 101, the value 100 counts as new again, which
    // brings the count from 2 to 4.
    t.Send(101);
    t.Send(100);
    EXPECT_EQ(sends(), 4u);
    t.suppressRepeats = false;
    // The last value sent is already 100, so both of these go out only because suppression is off.
    t.Send(100);
    t.Send(100);
    EXPECT_EQ(sends(), 6u);
  }
}

// The value is cached even when the owner fails, so a plain retry returns S_FALSE without reaching
// the owner. A caller that wants to retry has to invalidate the cache first.
TEST_F(MidiMessageTest, SendPassesOnTheOwnersFailureAndStillCachesTheValue) {
  CMidiMessage t(&owner);
  t.number = 7;
  owner.result = E_FAIL;
  EXPECT_EQ(t.Send(5), E_FAIL);
  EXPECT_EQ(t.Send(5), S_FALSE);
  owner.result = S_OK;
  t.InvalidateSendCache();
  EXPECT_EQ(t.Send(5), S_OK);
  // The fake owner records the failed attempt as well as the one after invalidation; the
  // suppressed call adds nothing.
  EXPECT_EQ(owner.Shorts().size(), 2u);
}

TEST_F(MidiMessageTest, LongSystemExclusiveSendsUseTheirOwnBufferAndAreSuppressedToo) {
  // 32 bytes fit the template's buffer; 33 do not.
  for (size_t total : {size_t{32}, size_t{33}, size_t{300}}) {
    // One value byte and the one-byte default tail complete the total, so the value sits at index
    // total - 2.
    std::vector<BYTE> head(total - 2, 0x11);
    head[0] = 0xF0;
    CMidiMessage t(&owner);
    Sysex(MessageKind::SysEx7, head)(t);
    owner.Clear();
    EXPECT_EQ(t.Send(9), S_OK);
    EXPECT_EQ(t.Send(9), S_FALSE);
    ASSERT_EQ(owner.Longs().size(), 1u);
    EXPECT_EQ(owner.Longs()[0].size(), total);
    EXPECT_EQ(owner.Longs()[0][total - 2], 9);
    t.Send(10);
    EXPECT_EQ(owner.Longs().size(), 2u);
  }
}

TEST_F(MidiMessageTest, HotSendsAllocateNothing) {
  // Discards everything it is given, so recording messages cannot add allocations to the count. It
  // is declared before the templates and therefore outlives them.
  struct NullOwner final : CMidiOwner {
    HRESULT SendShort(DWORD) override { return S_OK; }
    HRESULT SendLong(DWORD, const BYTE*) override { return S_OK; }
    CMidiInputRouter& Router() override { return router; }
    HostAccess& Host() override { return NoHost(); }
    CRefreshListenerSet& Refreshes() override { return refreshes; }
    CMidiInputRouter router;
    CRefreshListenerSet refreshes{NoHost()};
  } quiet;
  CMidiMessage sysex(&quiet);
  // 30 head bytes, one value byte and one tail byte make 32, the largest message that still fits
  // the template's buffer. A longer head would take the path this test does not cover.
  std::vector<BYTE> head(30, 0x22);
  Sysex(MessageKind::SysEx7, head)(sysex);
  CMidiMessage nrpn(&quiet);
  Parameter(MessageKind::Nrpn, 0, 300)(nrpn);

  {
    AllocationCounter probe;  // the counter is live in this binary
    auto allocated = std::make_unique<int>(1);
    // Without this check, a counter that sees nothing would make the final zero meaningless.
    ASSERT_EQ(probe.Count(), 1u);
  }
  // Started after the set-up, whose vectors and function objects may allocate. The second
  // identical sysex send puts the suppressed path under the count too.
  AllocationCounter counter;
  for (int v = 0; v < 4; ++v) {
    sysex.Send(v);
    sysex.Send(v);
    nrpn.Send(v);
  }
  EXPECT_EQ(counter.Count(), 0u);
}

TEST_F(MidiMessageTest, SysexBuffersRefuseNullAndTakeEmpty) {
  CMidiMessage t(&owner);
  const BYTE head[] = {0xF0, 0x7D};
  EXPECT_EQ(t.SetSysexHead(head, 2), S_OK);
  // A null pointer with a length is refused and the earlier head is kept, hence still 2 bytes
  // below. A length of 0 is different: it empties the head and returns S_FALSE.
  EXPECT_EQ(t.SetSysexHead(nullptr, 3), E_POINTER);
  EXPECT_EQ(t.SysexHead().size(), 2u);
  EXPECT_EQ(t.SetSysexTail(nullptr, 1), E_POINTER);
  EXPECT_EQ(t.SetSysexHead(head, 0), S_FALSE);
  EXPECT_TRUE(t.SysexHead().empty());
  // Longer than the hardware's heads, and back to a short one.
  std::vector<BYTE> longHead(40);
  // Every byte differs, so a shifted or partial copy would show in the comparison.
  for (size_t i = 0; i < longHead.size(); ++i) longHead[i] = static_cast<BYTE>(i + 1);
  EXPECT_EQ(t.SetSysexHead(longHead.data(), static_cast<DWORD>(longHead.size())), S_OK);
  EXPECT_EQ(std::vector<BYTE>(t.SysexHead().data(), t.SysexHead().data() + t.SysexHead().size()), longHead);
  EXPECT_EQ(t.SetSysexHead(head, 2), S_OK);
  EXPECT_EQ(std::vector<BYTE>(t.SysexHead().data(), t.SysexHead().data() + t.SysexHead().size()),
            std::vector<BYTE>(head, head + 2));
}

// --- decoding ----------------------------------------------------------------------------------

struct DecodeCase {
  // Becomes part of the test's name, so it has to be unique in the table and use only characters
  // Google Test accepts there.
  const char* name;
  Configure setup;
  std::vector<Event> input;
  std::vector<int32_t> delivered;
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DeliversExactlyTheMatchingValues) {
  const DecodeCase& c = GetParam();
  // A new router for each case, so a controller remembered from one case cannot complete a pair in
  // the next.
  FakeMidiOwner owner;
  CMidiMessage t(&owner);
  c.setup(t);
  RecordingListener listener;
  ASSERT_EQ(t.AddListener(&listener), S_OK);
  Feed(owner.Router(), c.input);
  EXPECT_EQ(listener.ints, c.delivered);
  t.RemoveListener(&listener);
}

// Channel 16 and number 169 would equal 0 and 41 if masked, so those rows show that fields are
// compared whole. A second lower half delivers nothing because the previous controller is then 80,
// not 64; a pitch bend in between does not count as a controller. The parameter kinds deliver
// twice: 7 * 128 = 896 on controller 6, then 896 + 104 = 1000 on controller 38. For system
// exclusive input, the length has to fit exactly as well as head and tail.
const DecodeCase kDecodeCases[] = {
    {"Controller", Controller(15, 41), {Short(Cc(15, 41, 127)), Short(Cc(15, 42, 1))}, {127}},
    {"ControllerIgnoresOtherChannels", Controller(15, 41), {Short(Cc(14, 41, 127)), Short(Cc(0, 41, 1))}, {}},
    {"ChannelSixteenOrAboveNeverMatches", Controller(16, 41), {Short(Cc(0, 41, 1)), Short(Cc(15, 41, 1))}, {}},
    {"NumberAbove127NeverMatches", Controller(15, 41 + 128), {Short(Cc(15, 41, 5))}, {}},
    {"FourteenBitPair",
     Pair(MessageKind::ControlChange14, 15, 64, 80),
     {Short(Cc(15, 64, 10)), Short(Cc(15, 80, 5))},
     {1285}},
    {"FourteenBitLowerHalfAloneDeliversNothing",
     Pair(MessageKind::ControlChange14, 15, 64, 80),
     {Short(Cc(15, 7, 1)), Short(Cc(15, 80, 5))},
     {}},
    {"FourteenBitSecondLowerHalfDeliversNothing",
     Pair(MessageKind::ControlChange14, 15, 64, 80),
     {Short(Cc(15, 64, 10)), Short(Cc(15, 80, 5)), Short(Cc(15, 80, 3))},
     {1285}},
    // The previous controller of the channel decides, whatever shares a bucket.
    {"FourteenBitBrokenByAnotherControllerOfTheChannel",
     Pair(MessageKind::ControlChange14, 15, 64, 80),
     {Short(Cc(15, 64, 10)), Short(Cc(15, 7, 1)), Short(Cc(15, 80, 5))},
     {}},
    {"FourteenBitNotBrokenByAnotherChannel",
     Pair(MessageKind::ControlChange14, 15, 64, 80),
     {Short(Cc(15, 64, 10)), Short(Cc(14, 7, 1)), Short(0x4001EF), Short(Cc(15, 80, 5))},
     {1285}},
    {"FourteenBitLsbFirst",
     Pair(MessageKind::ControlChange14LsbFirst, 15, 64, 80),
     {Short(Cc(15, 64, 5)), Short(Cc(15, 80, 10))},
     {1285}},
    {"Qualified", Qualified(15, 44, 1, 45), {Short(Cc(15, 44, 1)), Short(Cc(15, 45, 9))}, {9}},
    {"QualifiedWrongPrefixValue", Qualified(15, 44, 1, 45), {Short(Cc(15, 44, 2)), Short(Cc(15, 45, 9))}, {}},
    {"QualifiedPrefixNotDirectlyBefore",
     Qualified(15, 44, 1, 45),
     {Short(Cc(15, 44, 1)), Short(Cc(15, 46, 0)), Short(Cc(15, 45, 9))},
     {}},
    {"QualifiedWithoutPrefix", Qualified(15, 44, 1, 45), {Short(Cc(15, 45, 9))}, {}},
    {"NoteOnVelocityZeroAndNoteOffDeliverZero",
     Simple(MessageKind::Note, 0, 60),
     {Short(0x643C90), Short(0x003C90), Short(0x403C80), Short(0x643D90)},
     {100, 0, 0}},
    {"PitchBend", Simple(MessageKind::PitchBend, 0), {Short(0x4001E0), Short(0x4001E1)}, {8193}},
    {"ChannelPressure", Simple(MessageKind::ChannelPressure, 0), {Short(0x005AD0), Short(0x005AB0)}, {90}},
    {"MatchValueTakesOnlyThatValue",
     WithMatch(Controller(15, 41), 127),
     {Short(Cc(15, 41, 127)), Short(Cc(15, 41, 0)), Short(Cc(15, 41, 126))},
     {127}},
    {"Inactive", Simple(MessageKind::Inactive, 0), {Short(Cc(0, 0, 0)), Long({0xF0, 0xF7})}, {}},
    {"Nrpn",
     Parameter(MessageKind::Nrpn, 15, 300),
     {Short(Cc(15, 99, 2)), Short(Cc(15, 98, 44)), Short(Cc(15, 6, 7)), Short(Cc(15, 38, 104))},
     {896, 1000}},
    {"NrpnOtherNumber",
     Parameter(MessageKind::Nrpn, 15, 300),
     {Short(Cc(15, 99, 2)), Short(Cc(15, 98, 45)), Short(Cc(15, 6, 7))},
     {}},
    {"Rpn",
     Parameter(MessageKind::Rpn, 15, 300),
     {Short(Cc(15, 101, 2)), Short(Cc(15, 100, 44)), Short(Cc(15, 6, 7)), Short(Cc(15, 38, 104))},
     {896, 1000}},
    {"RpnIsNotNrpn",
     Parameter(MessageKind::Rpn, 15, 300),
     {Short(Cc(15, 99, 2)), Short(Cc(15, 98, 44)), Short(Cc(15, 6, 7))},
     {}},
    {"SysEx7", Sysex(MessageKind::SysEx7), {Long(Bytes({0x33})), Long(Bytes({0x33, 0x00}))}, {0x33}},
    {"SysEx7TakesTheByteUnmasked", Sysex(MessageKind::SysEx7), {Long(Bytes({0x85}))}, {0x85}},
    {"SysEx7WrongTail", Sysex(MessageKind::SysEx7), {Long({0xF0, 0x7D, 0x01, 0x02, 0x03, 0x33, 0xF6})}, {}},
    {"SysEx7WrongHead", Sysex(MessageKind::SysEx7), {Long({0xF0, 0x7D, 0x01, 0x03, 0x02, 0x33, 0xF7})}, {}},
    {"SysEx7WithoutTail", Sysex(MessageKind::SysEx7, kHead, {}), {Long(Bytes({0x21}, false))}, {0x21}},
    {"SysEx14", Sysex(MessageKind::SysEx14), {Long(Bytes({0x0A, 0x05}))}, {1285}},
    {"SysEx14LsbFirst", Sysex(MessageKind::SysEx14LsbFirst), {Long(Bytes({0x05, 0x0A}))}, {1285}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

// What a template sends, another template configured alike reads back.
TEST(MidiMessageRoundTrip, EveryKindReadsBackWhatItSends) {
  struct Case {
    const char* name;
    Configure setup;
    std::vector<int32_t> values;
  };
  // Neighbouring values must differ, because the sender suppresses a repeat and the listener would
  // miss it. Each send must also give one delivery; a kind that delivers twice, as Nrpn does,
  // would not fit this comparison.
  const std::vector<Case> cases = {
      {"controller", Controller(15, 41), {0, 1, 127}},
      {"qualified", Qualified(15, 44, 1, 45), {0, 9, 127}},
      {"14-bit", Pair(MessageKind::ControlChange14, 15, 64, 80), {0, 1285, 16383}},
      {"14-bit lsb first", Pair(MessageKind::ControlChange14LsbFirst, 15, 64, 80), {0, 1285, 16383}},
      {"pitch bend", Simple(MessageKind::PitchBend, 4), {0, 8192, 16383}},
      {"note", Simple(MessageKind::Note, 4, 60), {0, 1, 127}},
      {"channel pressure", Simple(MessageKind::ChannelPressure, 4), {0, 64, 127}},
      {"sysex 7", Sysex(MessageKind::SysEx7), {0, 64, 127}},
      {"sysex 14", Sysex(MessageKind::SysEx14), {0, 1285, 16383}},
      {"sysex 14 lsb first", Sysex(MessageKind::SysEx14LsbFirst), {0, 1285, 16383}},
  };
  for (const Case& c : cases) {
    // Separate owners keep the two directions apart: the listener can hear a value only after the
    // recorded messages are handed to the receiving router.
    FakeMidiOwner sending;
    FakeMidiOwner receiving;
    CMidiMessage out(&sending);
    CMidiMessage in(&receiving);
    c.setup(out);
    c.setup(in);
    RecordingListener listener;
    in.AddListener(&listener);
    for (int32_t v : c.values) {
      out.Send(v);
      sending.LoopBackInto(receiving.Router());
    }
    EXPECT_EQ(listener.ints, c.values) << c.name;
    in.RemoveListener(&listener);
  }
}

// --- listeners and registration ----------------------------------------------------------------

TEST_F(MidiMessageTest, FirstListenerRegistersAndLastUnregisters) {
  CMidiMessage t(&owner);
  t.number = 41;
  RecordingListener a;
  RecordingListener b;
  EXPECT_EQ(t.AddListener(nullptr), E_POINTER);
  EXPECT_EQ(t.RemoveListener(nullptr), E_POINTER);
  EXPECT_EQ(t.RemoveListener(&a), S_FALSE);
  EXPECT_EQ(owner.Router().RegisteredCount(), 0u);

  EXPECT_EQ(t.AddListener(&a), S_OK);
  EXPECT_EQ(owner.Router().RegisteredCount(), 1u);
  // Joining twice succeeds but counts once: the template has 2 listeners, a hears the value 3 a
  // single time, and one removal takes it out. The router holds one registration per template,
  // however many listeners it has.
  EXPECT_EQ(t.AddListener(&a), S_OK);
  EXPECT_EQ(t.AddListener(&b), S_OK);
  EXPECT_EQ(t.ListenerCount(), 2u);
  owner.Router().OnShortMessage(Cc(0, 41, 3));
  EXPECT_EQ(a.ints, std::vector<int32_t>{3});
  EXPECT_EQ(b.ints, std::vector<int32_t>{3});

  EXPECT_EQ(t.RemoveListener(&a), S_OK);
  EXPECT_EQ(owner.Router().RegisteredCount(), 1u);
  EXPECT_EQ(t.RemoveListener(&a), S_FALSE);
  EXPECT_EQ(t.RemoveListener(&b), S_OK);
  EXPECT_EQ(owner.Router().RegisteredCount(), 0u);
  owner.Router().OnShortMessage(Cc(0, 41, 4));
  EXPECT_EQ(b.ints.size(), 1u);
}

TEST_F(MidiMessageTest, ListenersHearInCreationOrderWhateverOrderTheyJoined) {
  std::vector<int> heard;
  struct Named : RecordingListener {
    Named(std::vector<int>& log, int id) : log_(log), id_(id) {}
    HRESULT OnInt(CMidiMessage*, int32_t) override {
      log_.push_back(id_);
      return S_OK;
    }
    // Refers to the log shared by all five listeners, so the order of ids in it is the order in
    // which they were called.
    std::vector<int>& log_;
    int id_;
  };
  std::vector<std::unique_ptr<Named>> named;
  for (int id = 1; id <= 5; ++id) named.push_back(std::make_unique<Named>(heard, id));
  // Joined one by one with input between, or all in a batch as a unit's set-up does, where the
  // list grows and shrinks before any pass can see it; then changed again once input has seen it.
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "in a batch" : "one by one");
    heard.clear();
    CMidiMessage t(&owner);
    t.number = 1;
    {
      // The optional lets both runs share the same code. The batch ends with this block, before
      // any input is fed.
      std::optional<RoutingBatch> batch;
      if (batched) batch.emplace(owner.Router());
      // Joins ids 5, 1, 3, 4, 2, and the next line takes out id 3, which leaves 1, 2, 4, 5 in
      // creation order.
      for (int index : {4, 0, 2, 3, 1}) t.AddListener(named[index].get());
      t.RemoveListener(named[2].get());
    }
    owner.Router().OnShortMessage(Cc(0, 1, 0));
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 4, 5}));
    t.AddListener(named[2].get());
    t.RemoveListener(named[0].get());
    owner.Router().OnShortMessage(Cc(0, 1, 1));
    // The log is not cleared between the messages, so the first four ids are from the earlier one.
    // Id 3 is back in its place between 2 and 4 although it joined last, and id 1 is gone.
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 4, 5, 2, 3, 4, 5}));
    for (auto& n : named) t.RemoveListener(n.get());
    EXPECT_EQ(owner.Router().RegisteredCount(), 0u);
  }
}

// Here the listener outlives the template. Destroying the template must end its registration, or
// the router would reach a dead object on the next message.
TEST_F(MidiMessageTest, TemplateDestroyedWithListenersLeavesTheRouter) {
  RecordingListener listener;
  {
    CMidiMessage t(&owner);
    t.number = 5;
    t.AddListener(&listener);
    EXPECT_EQ(owner.Router().RegisteredCount(), 1u);
  }
  EXPECT_EQ(owner.Router().RegisteredCount(), 0u);
  owner.Router().OnShortMessage(Cc(0, 5, 1));
  EXPECT_TRUE(listener.ints.empty());
}

}  // namespace
