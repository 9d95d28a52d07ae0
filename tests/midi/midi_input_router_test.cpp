/*
 * Sends short and long messages into an input router and checks which templates reach their
 * listeners and with what value. A template enters the routing table with its first listener and
 * leaves it with its last, so its kind, channel and numbers are set before AddListener. A short
 * message makes a plain pass and a value pass over the table, and one more when it completes a
 * parameter value. The rest covers changes to the table during a pass or a batch, the
 * parameter-number parser on its own, and a template destroyed while another thread delivers from
 * it.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "midi/midi_test_support.h"

namespace {

TEST(MidiInputRouterKeys, KeysFollowTheXorOfTheIdentifyingBytes) {
  // Packed low byte first: status BF, data 29, value 7F. The plain key is BF ^ 29 = 96, and the
  // value key folds in the value as well, 96 ^ 7F = E9.
  EXPECT_EQ(CMidiInputRouter::PlainKey(0x7F29BF), 0x96);
  EXPECT_EQ(CMidiInputRouter::ValueKey(0x7F29BF), 0xE9);
  EXPECT_EQ(CMidiInputRouter::PlainKey(0x1234EF), 0xEF);  // pitch bend: the status alone
  EXPECT_EQ(CMidiInputRouter::PlainKey(0x0055D3), 0xD3);  // channel pressure likewise
  // 300 is 0x12C and goes in as whole bytes, not 7-bit halves: 0F ^ 2C ^ 01 = 22.
  EXPECT_EQ(CMidiInputRouter::ParameterKey(15, 300), 0x22);
  const BYTE head[] = {0xF0, 0x7D, 0x01, 0x02, 0x03};
  EXPECT_EQ(CMidiInputRouter::HeadKey(head, sizeof head), 0x8D);
  EXPECT_EQ(CMidiInputRouter::HeadKey(head, 0), 0x00);
}

class MidiInputRouterTest : public testing::Test {
 protected:
  CMidiMessage& Template(MessageKind kind, int channel, int number, int number2 = 0) {
    // Templates are held by pointer, so references handed out earlier stay valid when the vector
    // grows. None is registered until a listener is added.
    templates_.push_back(std::make_unique<CMidiMessage>(&owner));
    CMidiMessage& t = *templates_.back();
    t.SetKind(kind);
    t.channel = static_cast<uint16_t>(channel);
    t.number = static_cast<uint16_t>(number);
    t.number2 = static_cast<uint16_t>(number2);
    return t;
  }
  void TearDown() override {
    // Takes a and b off each template whether or not they were added. A listener local to a test
    // is not known here and has to be removed by that test.
    for (auto& t : templates_)
      for (RecordingListener* l : {&a, &b}) t->RemoveListener(l);
  }

  FakeMidiOwner owner;
  CMidiInputRouter& router = owner.Router();
  RecordingListener a;
  RecordingListener b;
  std::vector<std::unique_ptr<CMidiMessage>> templates_;
};

TEST_F(MidiInputRouterTest, RegistrationPlacesTemplatesUnderTheirKeys) {
  CMidiMessage& key = Template(MessageKind::ControlChange, 15, 0x29);  // plain key 96
  key.AddListener(&a);
  // BF ^ 29 = 96: the low digit 6 picks the bucket, the high digit 9 the bit in that bucket's
  // upper mask.
  EXPECT_EQ(router.BucketMask(), 1u << 6);
  EXPECT_EQ(router.UpperMask(6), 1u << 9);
  EXPECT_EQ(router.BucketSize(6), 1u);

  // Both halves of a pair land in the same bucket once per bucket.
  CMidiMessage& pair = Template(MessageKind::ControlChange14, 0, 0x10, 0x30);  // keys A0 and 80
  pair.AddListener(&a);
  EXPECT_EQ(router.BucketMask(), (1u << 6) | 1u);
  EXPECT_EQ(router.UpperMask(0), (1u << 0xA) | (1u << 8));
  EXPECT_EQ(router.BucketSize(0), 1u);

  // A note also sits under its note-off key.
  CMidiMessage& note = Template(MessageKind::Note, 1, 0);
  note.note = 0x3C;
  note.AddListener(&a);
  EXPECT_EQ(router.UpperMask(0xD), (1u << 0xA) | (1u << 0xB));  // 91^3C = AD, 81^3C = BD

  key.RemoveListener(&a);
  EXPECT_EQ(router.BucketSize(6), 0u);
  EXPECT_EQ(router.BucketMask() & (1u << 6), 0u);
  EXPECT_EQ(router.RegisteredCount(), 2u);
}

TEST_F(MidiInputRouterTest, TemplatesSharingABucketEachTakeOnlyTheirOwn) {
  // Keys B0^01 = B1 and B0^11 = A1 share bucket 1.
  CMidiMessage& one = Template(MessageKind::ControlChange, 0, 0x01);
  CMidiMessage& other = Template(MessageKind::ControlChange, 0, 0x11);
  one.AddListener(&a);
  other.AddListener(&b);
  EXPECT_EQ(router.BucketSize(1), 2u);
  router.OnShortMessage(Cc(0, 0x01, 5));
  router.OnShortMessage(Cc(0, 0x11, 6));
  EXPECT_EQ(a.ints, std::vector<int32_t>{5});
  EXPECT_EQ(b.ints, std::vector<int32_t>{6});
}

// Under one key B1: CC 01, note 21's note on (90^21) and note 31's note off (80^31). Each takes
// only the messages it can, through whichever of its keys the message arrives.
TEST_F(MidiInputRouterTest, TemplatesUnderOneKeyEachTakeOnlyTheirOwn) {
  RecordingListener c;
  CMidiMessage& controller = Template(MessageKind::ControlChange, 0, 0x01);
  CMidiMessage& note21 = Template(MessageKind::Note, 0, 0);
  note21.note = 0x21;
  CMidiMessage& note31 = Template(MessageKind::Note, 0, 0);
  note31.note = 0x31;
  controller.AddListener(&a);
  note21.AddListener(&b);
  note31.AddListener(&c);
  EXPECT_EQ(router.BucketSize(1), 3u);
  router.OnShortMessage(Cc(0, 0x01, 5));
  router.OnShortMessage(0x402190);  // note on 21
  router.OnShortMessage(0x403180);  // note off 31: a note off reads as 0
  router.OnShortMessage(0x223190);  // note on 31, under key A1
  router.OnShortMessage(0x402180);  // note off 21, under key A1
  EXPECT_EQ(a.ints, std::vector<int32_t>{5});
  EXPECT_EQ(b.ints, (std::vector<int32_t>{0x40, 0}));
  EXPECT_EQ(c.ints, (std::vector<int32_t>{0, 0x22}));
  // c goes out of scope before TearDown runs, which removes a and b alone.
  for (auto& t : templates_) t->RemoveListener(&c);
}

// Inside a batch registrations publish no table, yet every pass sees them as they are: a
// template registered in the batch is offered its message, one unregistered and destroyed in it
// is never touched again (AddressSanitizer would see it).
TEST_F(MidiInputRouterTest, PassesInsideABatchSeeTheRegistrationsAsTheyAre) {
  CMidiMessage& kept = Template(MessageKind::ControlChange, 0, 0x01);
  kept.AddListener(&a);
  auto leaving = std::make_unique<CMidiMessage>(&owner);
  leaving->SetKind(MessageKind::ControlChange);
  leaving->number = 0x02;
  leaving->AddListener(&b);
  {
    // Open until the closing brace. Routing must give the same answers inside it as after it, when
    // the table is published again.
    RoutingBatch batch(router);
    CMidiMessage& joining = Template(MessageKind::ControlChange, 0, 0x03);
    joining.AddListener(&b);
    router.OnShortMessage(Cc(0, 0x03, 7));
    leaving->RemoveListener(&b);
    leaving.reset();
    router.OnShortMessage(Cc(0, 0x02, 8));
    router.OnShortMessage(Cc(0, 0x01, 9));
    EXPECT_EQ(router.RegisteredCount(), 2u);
    EXPECT_EQ(router.BucketSize(2), 0u);  // 0x02's bucket, B0^02
  }
  router.OnShortMessage(Cc(0, 0x03, 10));
  EXPECT_EQ(a.ints, std::vector<int32_t>{9});
  EXPECT_EQ(b.ints, (std::vector<int32_t>{7, 10}));
}

TEST_F(MidiInputRouterTest, SerialAdvancesPerPass) {
  struct Case {
    const char* name;
    std::vector<DWORD> messages;
    std::vector<BYTE> sysex;
    uint32_t advance;
  };
  CMidiMessage& nrpn = Template(MessageKind::Nrpn, 0, 0);
  nrpn.nrpnNumber = 130;
  nrpn.AddListener(&a);
  // Cases share one router and run in order. Each short message costs two passes; the data entry
  // case sends two, and its finished value adds a third kind of pass, 2 + 2 + 1 = 5. A long
  // message costs one.
  const Case cases[] = {
      {"unmatched short", {Cc(0, 20, 1)}, {}, 2},
      {"note", {0x403C90}, {}, 2},
      {"parameter number", {Cc(0, 99, 1)}, {}, 2},
      {"data entry completing a value", {Cc(0, 98, 2), Cc(0, 6, 3)}, {}, 5},
      {"long message", {}, {0xF0, 0x01, 0xF7}, 1},
  };
  for (const Case& c : cases) {
    const uint32_t before = router.Serial();
    for (DWORD m : c.messages) router.OnShortMessage(m);
    if (!c.sysex.empty()) router.OnLongMessage(static_cast<DWORD>(c.sysex.size()), c.sysex.data());
    EXPECT_EQ(router.Serial() - before, c.advance) << c.name;
  }
  // The upper half 1 sent by the third case is still selected when the fourth sends 2, giving
  // number 130; data 3 then reads as 3 * 128 = 384.
  EXPECT_EQ(a.ints, std::vector<int32_t>{384});
}

TEST_F(MidiInputRouterTest, MatchValueTemplatesAreReachedOnlyThroughTheValuePass) {
  CMidiMessage& press = Template(MessageKind::ControlChange, 15, 41);
  press.matchValueEnabled = true;
  press.matchValue = 127;
  press.AddListener(&a);
  CMidiMessage& any = Template(MessageKind::ControlChange, 15, 41);
  any.AddListener(&b);
  router.OnShortMessage(Cc(15, 41, 127));
  // With value 0 the value key equals the plain key, 96 ^ 00 = 96, so both passes look under the
  // key of any; b must still hear the message once.
  router.OnShortMessage(Cc(15, 41, 0));
  EXPECT_EQ(a.ints, std::vector<int32_t>{127});
  EXPECT_EQ(b.ints, (std::vector<int32_t>{127, 0}));
}

TEST_F(MidiInputRouterTest, LongMessagesAreOfferedFromTheShortestHeadOn) {
  const BYTE message[] = {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x44, 0xF7};
  // Nothing registered: nothing offered.
  EXPECT_EQ(router.MinHeadLength(), CMidiInputRouter::kNoHead);
  router.OnLongMessage(sizeof message, message);

  CMidiMessage& sysex = Template(MessageKind::SysEx7, 0, 0);
  // Five bytes of head and one of tail leave 44, the byte between them, as the value.
  sysex.SetSysexHead(message, 5);
  sysex.SetSysexTail(message + 6, 1);
  sysex.AddListener(&a);
  EXPECT_EQ(router.MinHeadLength(), 5u);
  router.OnLongMessage(4, message);  // shorter than any head
  router.OnLongMessage(sizeof message, message);
  EXPECT_EQ(a.ints, std::vector<int32_t>{0x44});

  // Null bytes and lengths beyond any real message are ignored, never read.
  const uint32_t before = router.Serial();
  router.OnLongMessage(sizeof message, nullptr);
  // Claims more bytes than the array holds, so the length has to be refused before a byte is read.
  router.OnLongMessage(CMidiInputRouter::kMaxLongMessage + 1, message);
  EXPECT_EQ(router.Serial() - before, 2u);
  EXPECT_EQ(a.ints.size(), 1u);

  // A template with an empty head stops every system-exclusive offer.
  CMidiMessage& headless = Template(MessageKind::SysEx7, 0, 0);
  headless.AddListener(&b);
  EXPECT_EQ(router.MinHeadLength(), 0u);
  router.OnLongMessage(sizeof message, message);
  EXPECT_EQ(a.ints.size(), 1u);
  EXPECT_TRUE(b.ints.empty());
}

// A listener that rebinds templates while the pass that reached it is still walking the table.
TEST_F(MidiInputRouterTest, TableMayChangeFromInsideAPass) {
  struct Rebinder : RecordingListener {
    HRESULT OnInt(CMidiMessage* message, int32_t value) override {
      RecordingListener::OnInt(message, value);
      // Runs inside the router's walk: it takes neighbour out and puts many in while their bucket
      // is being read.
      for (CMidiMessage* t : drop) t->RemoveListener(target);
      for (CMidiMessage* t : join) t->AddListener(target);
      return S_OK;
    }
    std::vector<CMidiMessage*> drop;
    std::vector<CMidiMessage*> join;
    CMidiListener* target = nullptr;
  };
  Rebinder rebinder;
  // Same bucket as the trigger (B0^01 and B0^11), so the walk is inside that bucket.
  CMidiMessage& trigger = Template(MessageKind::ControlChange, 0, 0x01);
  CMidiMessage& neighbour = Template(MessageKind::ControlChange, 0, 0x11);
  std::vector<CMidiMessage*> many;
  // Forty templates on five controllers, eight each: 21, 31, 41, 51 and 61 give keys 91, 81, F1,
  // E1 and D1, which all fall in bucket 1 as well.
  for (int i = 0; i < 40; ++i) many.push_back(&Template(MessageKind::ControlChange, 0, 0x21 + (i % 5) * 0x10));
  trigger.AddListener(&rebinder);
  neighbour.AddListener(&b);
  rebinder.target = &b;
  rebinder.drop = {&neighbour};
  rebinder.join = many;
  router.OnShortMessage(Cc(0, 0x01, 1));
  EXPECT_EQ(router.RegisteredCount(), 41u);
  router.OnShortMessage(Cc(0, 0x21, 2));
  router.OnShortMessage(Cc(0, 0x11, 3));
  EXPECT_EQ(b.ints, std::vector<int32_t>(8, 2));  // eight templates on 0x21, none left on 0x11
  trigger.RemoveListener(&rebinder);
  for (CMidiMessage* t : many) t->RemoveListener(&b);
}

TEST_F(MidiInputRouterTest, IncomingShortMessagesAllocateNothing) {
  CMidiMessage& fader = Template(MessageKind::ControlChange14, 15, 0, 32);
  CMidiMessage& key = Template(MessageKind::ControlChange, 15, 41);
  key.matchValueEnabled = true;
  key.matchValue = 127;
  fader.AddListener(&a);
  key.AddListener(&a);
  // Room is made before counting starts, so that the listener's own records do not grow inside the
  // measured stretch.
  a.ints.reserve(16);
  a.messages.reserve(16);
  AllocationCounter counter;
  router.OnShortMessage(Cc(3, 90, 1));  // nothing
  router.OnShortMessage(Cc(15, 0, 10));
  // The upper half 10 is held until the lower arrives, then 10 * 128 + 5 = 1285 is delivered once.
  router.OnShortMessage(Cc(15, 32, 5));  // completes the fader
  router.OnShortMessage(Cc(15, 41, 127));
  router.OnShortMessage(Cc(15, 99, 1));  // parameter numbers, data
  router.OnShortMessage(Cc(15, 6, 1));
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(a.ints, (std::vector<int32_t>{1285, 127}));
}

// --- the parameter-number parser ---------------------------------------------------------------

struct Delivery {
  // type is 1 for controllers 99 and 98, 2 for 101 and 100; data is the 14-bit value, upper half *
  // 128 + lower.
  int32_t type, number, channel, data;
  bool operator==(const Delivery& o) const {
    return type == o.type && number == o.number && channel == o.channel && data == o.data;
  }
};

std::ostream& operator<<(std::ostream& out, const Delivery& d) {
  return out << "(" << d.type << ", " << d.number << ", " << d.channel << ", " << d.data << ")";
}

class RecordingParser : public CParameterNumberParser {
 public:
  void OnParameterData(int32_t type, int32_t number, int32_t channel, int32_t data) override {
    deliveries.push_back({type, number, channel, data});
  }
  std::vector<Delivery> deliveries;
};

TEST(ParameterNumberParser, AssemblesNumbersAndData) {
  struct Case {
    const char* name;
    std::vector<DWORD> input;
    std::vector<Delivery> delivered;
  };
  // Number and data are both 14-bit: 99 with 1 and 98 with 2 select 1 * 128 + 2 = 130. Data 3 on
  // controller 6 delivers 384 at once, and 5 on 38 then delivers 389. A new upper half sets the
  // lower to 0, so 2 followed by 1 selects 128. Increments count from the current data, 127 * 128
  // + 125 = 16381, and reach 16382; a step past either end delivers nothing.
  const std::vector<Case> cases = {
      {"nrpn then both data halves",
       {Cc(2, 99, 1), Cc(2, 98, 2), Cc(2, 6, 3), Cc(2, 38, 5)},
       {{1, 130, 2, 384}, {1, 130, 2, 389}}},
      {"upper half clears the lower", {Cc(0, 98, 2), Cc(0, 99, 1), Cc(0, 6, 0)}, {{1, 128, 0, 0}}},
      {"lower half alone", {Cc(0, 98, 2), Cc(0, 38, 7)}, {{1, 2, 0, 7}}},
      {"rpn", {Cc(5, 101, 0), Cc(5, 100, 3), Cc(5, 6, 1)}, {{2, 3, 5, 128}}},
      {"rpn lower after nrpn resets the upper", {Cc(0, 99, 4), Cc(0, 100, 3), Cc(0, 6, 1)}, {{2, 3, 0, 128}}},
      {"data before any number", {Cc(0, 6, 3), Cc(0, 38, 3), Cc(0, 96, 0), Cc(0, 97, 0)}, {}},
      {"selection survives: a second entry delivers again",
       {Cc(0, 99, 0), Cc(0, 98, 1), Cc(0, 6, 2), Cc(0, 6, 2)},
       {{1, 1, 0, 256}, {1, 1, 0, 256}}},
      {"channel of the data message", {Cc(1, 99, 0), Cc(1, 98, 1), Cc(9, 6, 2)}, {{1, 1, 9, 256}}},
      {"increment and decrement",
       {Cc(0, 99, 0), Cc(0, 98, 1), Cc(0, 96, 0), Cc(0, 96, 0), Cc(0, 97, 0)},
       {{1, 1, 0, 1}, {1, 1, 0, 2}, {1, 1, 0, 1}}},
      {"increment stops at 16382",
       {Cc(0, 99, 0), Cc(0, 98, 1), Cc(0, 6, 127), Cc(0, 38, 125), Cc(0, 96, 0), Cc(0, 96, 0)},
       {{1, 1, 0, 16256}, {1, 1, 0, 16381}, {1, 1, 0, 16382}}},
      {"decrement stops at 0", {Cc(0, 99, 0), Cc(0, 98, 1), Cc(0, 97, 0)}, {}},
      {"a new number clears the data",
       {Cc(0, 99, 0), Cc(0, 98, 1), Cc(0, 6, 5), Cc(0, 98, 2), Cc(0, 96, 0)},
       {{1, 1, 0, 640}, {1, 2, 0, 1}}},
      {"other controllers and statuses", {Cc(0, 7, 1), 0x0163E0, 0x0106C0}, {}},
  };
  for (const Case& c : cases) {
    // A fresh parser per case, since the selected number and data survive from one message to the
    // next.
    RecordingParser parser;
    for (DWORD m : c.input) parser.ParseController(m);
    EXPECT_EQ(parser.deliveries, c.delivered) << c.name;
  }
}

}  // namespace

namespace {

// A template destroyed on one thread while the unit's input thread is still delivering from it
// must outlive that pass.
TEST(MidiInputRouterLifetime, TemplateDestroyedDuringAPassWaitsForIt) {
  struct Blocking : RecordingListener {
    HRESULT OnInt(CMidiMessage*, int32_t) override {
      // Tells the test that the pass is inside the listener; the input thread then stays here
      // until release is set.
      entered = true;
      while (!release) std::this_thread::yield();
      return S_OK;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
  } blocking;
  FakeMidiOwner owner;
  auto doomed = std::make_unique<CMidiMessage>(&owner);
  // Channel and kind keep their defaults, which must answer Cc(0, 7, 1); otherwise the wait for
  // entered would not end.
  doomed->number = 7;
  doomed->AddListener(&blocking);

  std::thread input([&] { owner.Router().OnShortMessage(Cc(0, 7, 1)); });
  while (!blocking.entered) std::this_thread::yield();
  std::atomic<bool> destroyed{false};
  std::thread teardown([&] {
    doomed->RemoveListener(&blocking);
    doomed.reset();
    destroyed = true;
  });
  // Gives a teardown that did not wait the time to run to its end; the pass is still held, so
  // destroyed must stay false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed);
  // Has to come before the joins: the input thread leaves the listener only after this, and the
  // teardown thread finishes only after that pass.
  blocking.release = true;
  input.join();
  teardown.join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(owner.Router().RegisteredCount(), 0u);
}

}  // namespace
