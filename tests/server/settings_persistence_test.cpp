// The settings the host saves with a project, through the main unit's IPersistStream: the
// 408-byte layout, a round trip, what Load keeps, and damaged or failing streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/surface_state.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "support/module_objects.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Block 1 takes 24 bytes of header, 4 of record count and 28 records of 8 bytes, 252 in all, so
// block 2 begins there. Block 2 has another 24-byte header and 33 entries of 4 bytes: 252 + 24 +
// 132 = 408. The offsets written as numbers in the tests follow from this, so a new state or entry
// shifts many of them.
constexpr size_t kStreamSize = 408;
constexpr size_t kBlock2 = 252;
// Both blocks open with these sixteen bytes, and Load refuses a block whose bytes differ.
constexpr uint8_t kClassBytes[16] = {0xBD, 0x74, 0xE3, 0x26, 0x47, 0xF4, 0xBC, 0x4C,
                                     0xBF, 0xA9, 0xD0, 0x22, 0x57, 0xE8, 0xF3, 0xC0};
// Counts the entries of all layers together, whereas CFunctionKeyTable::kEntries counts those of
// one layer. Loops run to this total and split the index with / and % by the per-layer count.
constexpr int kEntries = CFunctionKeyTable::kLayers * CFunctionKeyTable::kEntries;

// Numbers are stored lowest byte first, so 03 00 00 00 reads as 3. Each byte is widened to
// unsigned before the shift, as a high byte moved by 24 would not fit a signed int. There is no
// bounds check: four bytes must exist at the offset.
uint32_t IntAt(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
  return value;
}
void PutInt(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Overwrites in place and leaves the size alone, unlike PutInt, which appends.
void SetIntAt(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A stream as the format lays it out, built by hand so the module's writer is not its own oracle.
struct StreamLayout {
  // Pairs of state id and value, written in this order with no sorting or check for duplicates.
  std::vector<std::pair<uint32_t, uint32_t>> records;
  std::vector<uint32_t> entries = std::vector<uint32_t>(kEntries, 0xFFFFFFFFu);
  // Goes into both headers, so a changed version already shows in block 1.
  uint32_t version = 3;
  // The length errors falsify the field alone; the bytes that follow stay complete, which
  // separates a wrong length from a truncated stream.
  int lengthError1 = 0;  // added to block 1's length field
  int lengthError2 = 0;
};

// Lays out block 1 and then block 2 without gaps, so block 2 starts at byte 252 only when there
// are 28 records. With fewer, it moves forward by 8 bytes for each one missing.
Bytes Build(const StreamLayout& layout) {
  Bytes bytes;
  auto header = [&](uint32_t length) {
    bytes.insert(bytes.end(), std::begin(kClassBytes), std::end(kClassBytes));
    PutInt(bytes, layout.version);
    PutInt(bytes, length);
  };
  // The length counts its own four bytes, the count field and the records, but not the class and
  // version before it: 8 + 8 * 28 = 232. A negative lengthError1 wraps in the unsigned sum and
  // comes out right after the cast, so two records with -1 give 23.
  header(static_cast<uint32_t>(8 + 8 * layout.records.size() + layout.lengthError1));
  PutInt(bytes, static_cast<uint32_t>(layout.records.size()));
  for (const auto& [id, value] : layout.records) {
    PutInt(bytes, id);
    PutInt(bytes, value);
  }
  // Again the field counts itself: 4 + 4 * 33 = 136. Block 2 has no count of its entries.
  header(static_cast<uint32_t>(4 + 4 * layout.entries.size() + layout.lengthError2));
  for (uint32_t entry : layout.entries) PutInt(bytes, entry);
  return bytes;
}

// Members initialise in declaration order, and persist_ and properties_ are both queried from
// main_, so main_ has to stay first. All three refer to the same unit; a test that replaces it
// must release and fetch them together.
class SettingsPersistence : public FreshContext {
 protected:
  ComPtr<IPersistStream> Persist(const ComPtr<IControlSurface>& unit) {
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(unit->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid()), S_OK);
    return persist;
  }
  // Asks for the dirty flag to be cleared, which the first test shows has no effect.
  Bytes Save() {
    SimStream stream;
    EXPECT_EQ(persist_->Save(&stream, TRUE), S_OK);
    return stream.Bytes();
  }
  // Hands back the result unchecked, since many tests expect the load to fail.
  HRESULT Load(const Bytes& bytes) {
    SimStream stream(bytes);
    return persist_->Load(&stream);
  }
  static int32_t State(int32_t id) { return GetHub()->FindState(id)->GetValue(); }
  // Takes the layer first, while GetFunctionTarget takes the index first and the layer last.
  DWORD Entry(int layer, int index) {
    DWORD value = 0;
    EXPECT_EQ(properties_->GetFunctionTarget(index, &value, layer), S_OK);
    return value;
  }
  // Every state's value and every entry, to compare before and after.
  std::pair<std::vector<int32_t>, std::vector<DWORD>> Snapshot() {
    std::pair<std::vector<int32_t>, std::vector<DWORD>> snapshot;
    for (CSurfaceState* state : (&TestRegistry())->States()) snapshot.first.push_back(state->GetValue());
    // With 11 entries in a layer, e = 32 splits into layer 2, index 10, the last entry of the
    // table.
    for (int e = 0; e < kEntries; ++e)
      snapshot.second.push_back(Entry(e / CFunctionKeyTable::kEntries, e % CFunctionKeyTable::kEntries));
    return snapshot;
  }

  ComPtr<IControlSurface> main_ = CreateMainUnit();
  ComPtr<IPersistStream> persist_ = Persist(main_);
  ComPtr<IKX4410Properties> properties_ = [this] {
    ComPtr<IKX4410Properties> properties;
    EXPECT_EQ(main_->QueryInterface(IID_IKX4410Properties, properties.ReleaseAndGetAddressOfVoid()), S_OK);
    return properties;
  }();
};

TEST_F(SettingsPersistence, FreshObjectSavesBothBlocksIn408Bytes) {
  EXPECT_EQ(persist_->IsDirty(), S_OK);  // the states' first notifications at start-up
  const Bytes bytes = Save();
  ASSERT_EQ(bytes.size(), kStreamSize);
  // Both blocks repeat the class bytes and the version, so each is checked from its own start:
  // version at 16 and 268.
  for (size_t block : {size_t{0}, kBlock2}) {
    EXPECT_EQ(0, std::memcmp(bytes.data() + block, kClassBytes, 16)) << block;
    EXPECT_EQ(IntAt(bytes, block + 16), 3u) << block;
  }
  // Length of block 1 at 20 and its record count at 24; block 2 has its length at 252 + 20 = 272
  // and its first entry at 276.
  EXPECT_EQ(IntAt(bytes, 20), 232u);
  EXPECT_EQ(IntAt(bytes, 24), 28u);
  EXPECT_EQ(IntAt(bytes, 272), 136u);
  // Records in ascending id, with the start-up values.
  EXPECT_EQ(IntAt(bytes, 28), uint32_t{STATE_STRIP_KIND});
  // Record k has its id at 28 + 8k and its value four bytes later, so the last of the 28 records
  // sits at 244 and 248.
  EXPECT_EQ(IntAt(bytes, 28 + 8 * 27), uint32_t{STATE_EQ_BAND_KEY});
  EXPECT_EQ(IntAt(bytes, 32 + 8 * 27), 3u);
  for (int k = 1; k < 28; ++k) EXPECT_LT(IntAt(bytes, 28 + 8 * (k - 1)), IntAt(bytes, 28 + 8 * k)) << k;
  for (int e = 0; e < kEntries; ++e) EXPECT_EQ(IntAt(bytes, 276 + 4 * e), 0xFFFFFFFFu) << e;
  // Saving never clears the dirty flag.
  EXPECT_EQ(persist_->IsDirty(), S_OK);
}

// Values are set through a connected unit, saved, and loaded into a new unit in a renewed context,
// so nothing can survive except through the bytes.
TEST_F(SettingsPersistence, EveryStateAndEntryRoundTripsByteForByte) {
  {
    // The project has to be large enough for the banks and selections below; a state that limited
    // its value would trip the ASSERT in the loop.
    SimHost host(ProjectLayout{24, 0, 2, 20});
    ASSERT_EQ(main_->Connect(host.Unknown(), nullptr), S_OK);
    const std::pair<int32_t, int32_t> values[] = {
        {STATE_STRIP_KIND, 1},  {STATE_TRACK_BANK, 16},   {STATE_SELECTED_TRACK, 21}, {STATE_MASTER_INDEX, 1},
        {STATE_BUS_BANK, 8},    {STATE_SELECTED_BUS, 13}, {STATE_CTRL_SELECT, 5},     {STATE_SHIFT_SELECT, 2},
        {STATE_FLIP, 1},        {STATE_FINE, 1},          {STATE_ENCODER_ASSIGN, 7},  {STATE_EQ_BAND, 6},
        {STATE_EQ_BAND_KEY, 8}, {STATE_EQ_TYPE, 2},
    };
    for (const auto& [id, value] : values) {
      GetHub()->FindState(id)->SetValue(value);
      ASSERT_EQ(State(id), value) << id;
    }
    // Each entry gets a different number, from 100 for the first to 324 for the last, so swapped
    // layers or indexes would show up.
    for (int e = 0; e < kEntries; ++e)
      properties_->SetFunctionTarget(e % CFunctionKeyTable::kEntries, 100 + 7 * e, e / CFunctionKeyTable::kEntries);
    // The unit must let go of the host before the host is destroyed at the end of this block.
    main_->Disconnect();
  }
  const Bytes saved = Save();
  ASSERT_EQ(saved.size(), kStreamSize);
  const auto before = Snapshot();

  // All three references have to go before the context is renewed, or the old unit would live on
  // into the new one.
  properties_.Reset();
  persist_.Reset();
  main_.Reset();
  context_.Renew();
  main_ = CreateMainUnit();
  persist_ = Persist(main_);
  ASSERT_EQ(main_->QueryInterface(IID_IKX4410Properties, properties_.ReleaseAndGetAddressOfVoid()), S_OK);
  // Guards the test itself: if the new unit already matched, the comparison after the load would
  // prove nothing.
  ASSERT_NE(Snapshot(), before);
  EXPECT_EQ(Load(saved), S_OK);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Save(), saved);
}

// The eight key states are stored as 1 but must read 0 after the load: a key held while saving is
// not held when the project opens. STATE_FLIP travels in the same stream and shows that the
// records were applied.
TEST_F(SettingsPersistence, HeldKeysAreNotRestoredEvenBeforeTheFirstConnect) {
  StreamLayout layout;
  for (int32_t id : std::initializer_list<int32_t>{STATE_SHIFT, STATE_CTRL, STATE_ALT, STATE_OPTION, STATE_ARM_HELD,
                                                   STATE_ARM_ALT_HELD, STATE_SEND_KEY_1, STATE_SEND_KEY_8})
    layout.records.emplace_back(id, 1);
  layout.records.emplace_back(STATE_FLIP, 1);
  EXPECT_EQ(Load(Build(layout)), S_OK);
  EXPECT_EQ(State(STATE_FLIP), 1);
  for (const auto& [id, value] : layout.records) {
    if (id != STATE_FLIP) {
      EXPECT_EQ(State(static_cast<int32_t>(id)), 0) << id;
    }
  }
}

// Loading comes before any host is known, so Connect must not reset what was restored. The encoder
// assignment is the exception: it is loaded as 5 and ends as 0.
TEST_F(SettingsPersistence, LoadBeforeTheFirstConnectSurvivesIt) {
  StreamLayout layout;
  layout.records = {{STATE_TRACK_BANK, 8}, {STATE_FLIP, 1},    {STATE_FINE, 1},       {STATE_ENCODER_ASSIGN, 5},
                    {STATE_EQ_BAND, 6},    {STATE_EQ_TYPE, 2}, {STATE_EQ_BAND_KEY, 8}};
  // Entries 8, 9, 10 and so on differ from the empty 0xFFFFFFFF, which lets the check after
  // Connect spot both a default and an entry that was never loaded.
  for (int e = 0; e < kEntries; ++e) layout.entries[e] = 8 + e;
  ASSERT_EQ(Load(Build(layout)), S_OK);

  SimHost host(ProjectLayout{24, 0, 2, 4});
  ASSERT_EQ(main_->Connect(host.Unknown(), nullptr), S_OK);
  RefreshPump(host).Run({main_.Get()}, 2);
  EXPECT_EQ(State(STATE_TRACK_BANK), 8);
  EXPECT_EQ(State(STATE_FLIP), 1);
  EXPECT_EQ(State(STATE_FINE), 1);
  EXPECT_EQ(State(STATE_EQ_BAND), 6);
  EXPECT_EQ(State(STATE_EQ_TYPE), 2);
  EXPECT_EQ(State(STATE_EQ_BAND_KEY), 8);
  EXPECT_EQ(State(STATE_ENCODER_ASSIGN), 0);  // every Connect starts without an assignment
  // The loaded table counts as filled: the Connect installs no defaults over it.
  for (int e = 0; e < kEntries; ++e)
    EXPECT_EQ(Entry(e / CFunctionKeyTable::kEntries, e % CFunctionKeyTable::kEntries), DWORD(8 + e)) << e;
  // The strips follow the restored bank: a fader of cell 0 drives track 9.
  for (DWORD message : HardwareInput::FaderMove(0, 16383)) main_->MidiInShortMsg(message);
  // Stops here if the fader wrote nothing, since back() on an empty log is undefined. Strips are
  // counted from 0, so strip 8 is the ninth track.
  ASSERT_FALSE(host.Mixer().SetParamLog().empty());
  EXPECT_EQ(host.Mixer().SetParamLog().back().key.strip, 8u);
  main_->Disconnect();
}

// Reading record 1 makes the bank states stage their old values; the restored ones must win.
TEST_F(SettingsPersistence, RestoredBankStatesSurviveTheNextRefreshAndClampToTheHost) {
  SimHost host(ProjectLayout{24, 0, 2, 20});
  ASSERT_EQ(main_->Connect(host.Unknown(), nullptr), S_OK);
  GetHub()->FindState(STATE_TRACK_BANK)->SetValue(8);
  RefreshPump pump(host);
  pump.Run({main_.Get()}, 1);

  StreamLayout layout;
  layout.records = {{STATE_STRIP_KIND, 1},   {STATE_TRACK_BANK, 16}, {STATE_SELECTED_TRACK, 40},
                    {STATE_MASTER_INDEX, 1}, {STATE_BUS_BANK, 8},    {STATE_SELECTED_BUS, 13}};
  ASSERT_EQ(Load(Build(layout)), S_OK);
  pump.Run({main_.Get()}, 2);
  EXPECT_EQ(State(STATE_STRIP_KIND), 1);
  EXPECT_EQ(State(STATE_TRACK_BANK), 16);
  // Loaded as 40, but the last of 24 tracks has index 23.
  EXPECT_EQ(State(STATE_SELECTED_TRACK), 23);  // 24 tracks
  EXPECT_EQ(State(STATE_MASTER_INDEX), 1);
  EXPECT_EQ(State(STATE_BUS_BANK), 8);
  EXPECT_EQ(State(STATE_SELECTED_BUS), 13);
  // The strips follow: a fader of cell 0 drives bus 9.
  for (DWORD message : HardwareInput::FaderMove(0, 16383)) main_->MidiInShortMsg(message);
  ASSERT_FALSE(host.Mixer().SetParamLog().empty());
  // With the strip kind restored as 1, cell 0 on bus bank 8 must write to a bus and no longer to a
  // track.
  EXPECT_EQ(host.Mixer().SetParamLog().back().key, (ParamKey{StripKind::kBus, 8, ParamType::kVolume, 0}));
  main_->Disconnect();
}

// No host is connected, so nothing limits the loaded values. The text counts from 1 and spans
// eight strips: 2147483647 + 1 = 2147483648 up to 2147483647 + 8 = 2147483655, both beyond a
// signed 32-bit number.
TEST_F(SettingsPersistence, StatusTextOfAnUnclampedRestoredBankDoesNotOverflow) {
  StreamLayout layout;
  layout.records = {{STATE_TRACK_BANK, 0x7FFFFFFF}, {STATE_MASTER_INDEX, 0x7FFFFFFF}};
  ASSERT_EQ(Load(Build(layout)), S_OK);
  char text[64] = {};
  DWORD length = sizeof text;
  EXPECT_EQ(main_->GetStatusText(text, &length), S_OK);
  EXPECT_STREQ(text, "Tracks 2147483648 - 2147483655 - Master 2147483648");
}

TEST_F(SettingsPersistence, HandMadeStreamsLoadAsTheFormatSays) {
  // The two flags tell how far a load gets before it fails, because Load does not undo what it has
  // already applied.
  struct Case {
    const char* what;
    StreamLayout layout;
    HRESULT result;
    bool statesApplied;
    bool entriesApplied;
  };
  StreamLayout good;
  good.records = {{STATE_FLIP, 1}, {STATE_EQ_BAND, 5}};
  good.entries.assign(kEntries, 42);
  // Copies the good layout and changes the copy, so a case differs from a valid stream in one
  // respect.
  auto with = [&](auto change) {
    StreamLayout layout = good;
    change(layout);
    return layout;
  };
  const Case cases[] = {
      {"as saved", good, S_OK, true, true},
      {"no records", with([](StreamLayout& s) { s.records.clear(); }), S_OK, false, true},
      {"records of unknown ids", with([](StreamLayout& s) {
         // Placed ahead of the known records: unknown ids must be skipped without ending the walk,
         // or the two states behind them would stay unset.
         s.records.insert(s.records.begin(), {{4, 9}, {99, 9}});
       }),
       S_OK, true, true},
      {"version 2", with([](StreamLayout& s) { s.version = 2; }), E_UNEXPECTED, false, false},
      {"version 4", with([](StreamLayout& s) { s.version = 4; }), E_UNEXPECTED, false, false},
      {"block 1 one byte longer", with([](StreamLayout& s) { s.lengthError1 = 1; }), E_UNEXPECTED, true, false},
      {"block 1 one byte shorter", with([](StreamLayout& s) { s.lengthError1 = -1; }), E_UNEXPECTED, true, false},
      {"block 2 one byte longer", with([](StreamLayout& s) { s.lengthError2 = 1; }), E_UNEXPECTED, true, true},
      {"block 2 four bytes shorter", with([](StreamLayout& s) { s.lengthError2 = -4; }), E_UNEXPECTED, true, true},
  };
  const auto initial = Snapshot();
  const Bytes initialStream = Save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous case, which may have left states or entries applied.
    ASSERT_EQ(Load(initialStream), S_OK);
    EXPECT_EQ(Load(Build(c.layout)), c.result);
    EXPECT_EQ(State(STATE_FLIP), c.statesApplied ? 1 : 0);
    // The band starts at 3, so 3 means the record was not applied and 5 that it was.
    EXPECT_EQ(State(STATE_EQ_BAND), c.statesApplied ? 5 : 3);
    // Layer 2, index 10 is the last entry, so finding 42 there shows that the whole table was
    // read.
    EXPECT_EQ(Entry(2, 10), c.entriesApplied ? 42u : 0xFFFFFFFFu);
    if (!c.statesApplied && !c.entriesApplied) {
      EXPECT_EQ(Snapshot(), initial);
    }
  }

  // The other unit's class, or a count that runs past its length.
  Bytes wrongClass = Build(good);
  wrongClass[0] = 0xD4;
  Bytes wrongClass2 = Build(good);
  // With 2 records instead of 28, block 2 starts at 252 - 208 = 44, and the changed byte is the
  // last of its class, at 59.
  wrongClass2[kBlock2 - 8 * 26 + 15] ^= 1;  // block 2 starts 8 bytes per missing record earlier
  Bytes longCount = Build(good);
  // The count claims three records while the length covers two, so the two fields contradict each
  // other.
  SetIntAt(longCount, 24, 3);
  for (const auto& [what, bytes] : {std::pair<const char*, Bytes>{"other class", wrongClass},
                                    {"block 2 of another class", wrongClass2},
                                    {"count past the block", longCount}}) {
    SCOPED_TRACE(what);
    ASSERT_EQ(Load(initialStream), S_OK);
    EXPECT_EQ(Load(bytes), E_UNEXPECTED);
    // Whichever block is at fault, the function table must stay untouched. The states are not
    // checked, as block 1 may already have been applied.
    EXPECT_EQ(Entry(2, 10), 0xFFFFFFFFu);
  }
  EXPECT_EQ(Load(initialStream), S_OK);
  EXPECT_EQ(Snapshot(), initial);
}

// A stream with distinct values, and what a load of its first `cut` bytes must leave applied.
class DamagedStreams : public SettingsPersistence {
 protected:
  // Gives every state a value unlike its start-up one, so an applied record can be told from a
  // skipped one. The baseline is saved first because Reset returns to it.
  DamagedStreams() {
    baseline_ = Save();
    StreamLayout layout;
    for (CSurfaceState* state : (&TestRegistry())->States()) {
      // Turns 0 into 1 and any other value into 0; the states named below get a 5 or a 3 instead.
      int32_t value = state->GetValue() == 0 ? 1 : 0;
      if (state->Id() == STATE_EQ_BAND || state->Id() == STATE_EQ_BAND_KEY || state->Id() == STATE_ENCODER_ASSIGN)
        value = 5;
      if (state->Id() == STATE_CTRL_SELECT || state->Id() == STATE_SHIFT_SELECT) value = 3;
      layout.records.emplace_back(state->Id(), value);
    }
    for (int e = 0; e < kEntries; ++e) layout.entries[e] = 1000 + e;
    source_ = Build(layout);
    for (const auto& [id, value] : layout.records) {
      const bool persistent = GetHub()->FindState(static_cast<int32_t>(id))->IsPersistent() != 0;
      // A state that is not persistent has a record too, but loading must leave it as it is, so
      // its target is its present value.
      targets_.emplace_back(static_cast<int32_t>(id), persistent ? static_cast<int32_t>(value) : State(id));
    }
  }
  // A failed ASSERT leaves this function only; the calling test goes on.
  void Reset() { ASSERT_EQ(Load(baseline_), S_OK); }
  // Records and entries entirely inside the first `cut` bytes are applied, nothing after them.
  void ExpectAppliedUpTo(size_t cut) {
    const Bytes now = Save();
    for (size_t k = 0; k < targets_.size(); ++k) {
      // A record counts once its last byte is inside the cut: record 0 fills bytes 28 to 35, so a
      // cut at 36 applies it and one at 35 does not.
      const bool read = 28 + 8 * (k + 1) <= cut;
      EXPECT_EQ(State(targets_[k].first),
                read ? targets_[k].second : static_cast<int32_t>(IntAt(baseline_, 32 + 8 * k)))
          << "record " << k;
    }
    for (int e = 0; e < kEntries; ++e) {
      // Entry 0 fills bytes 276 to 279 and needs a cut of at least 280.
      const bool read = 276 + 4 * static_cast<size_t>(e + 1) <= cut;
      EXPECT_EQ(IntAt(now, 276 + 4 * e), read ? 1000u + e : 0xFFFFFFFFu) << "entry " << e;
    }
  }

  Bytes baseline_;
  Bytes source_;
  std::vector<std::pair<int32_t, int32_t>> targets_;
};

// Tries all 408 cuts, from an empty stream to one that lacks just its last byte. Each must fail,
// but whole records and entries before the cut stay applied.
TEST_F(DamagedStreams, EveryTruncationFailsAndKeepsOnlyWhatWasReadBeforeTheEnd) {
  ASSERT_EQ(source_.size(), kStreamSize);
  for (size_t cut = 0; cut < source_.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // A stream that ends there, and one that says it ends there but hands over the rest anyway.
    for (bool lying : {false, true}) {
      Reset();
      SimStream stream(lying ? source_ : Bytes(source_.begin(), source_.begin() + cut));
      if (lying) stream.ReportEndAt(cut);
      EXPECT_EQ(persist_->Load(&stream), E_UNEXPECTED);
      ExpectAppliedUpTo(cut);
      // In the lying stream the remaining bytes are there to be had, so the position shows whether
      // Load went past the reported end.
      EXPECT_LE(stream.Position(), cut);
    }
  }
  // The uncut stream must load completely, which proves that the failures above came from the
  // cuts.
  Reset();
  EXPECT_EQ(Load(source_), S_OK);
  ExpectAppliedUpTo(source_.size());
}

TEST_F(DamagedStreams, EverySingleBitFlipLoadsOrFailsAsUnexpected) {
  for (size_t at = 0; at < source_.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
      Reset();
      const auto before = Snapshot();
      Bytes flipped = source_;
      flipped[at] ^= static_cast<uint8_t>(1u << bit);
      const HRESULT hr = Load(flipped);
      // Covers class, version, length and record count of block 1, and class, version and length
      // of block 2. A flipped count fails because it no longer agrees with the length.
      const bool header = at < 28 || (at >= kBlock2 && at < kBlock2 + 24);
      if (header) {
        EXPECT_EQ(hr, E_UNEXPECTED);
      } else {
        EXPECT_EQ(hr, S_OK);  // a record or an entry: a different value, still well formed
      }
      // Bytes 20 to 27 are left out on purpose: a wrong length or count may surface after records
      // have been applied, so an unchanged state cannot be demanded there.
      if (at < 20) {
        EXPECT_EQ(Snapshot(), before);  // the class or version of block 1
      }
    }
  }
}

TEST_F(DamagedStreams, FailingReadsAndSeeksFailTheLoad) {
  // A clean load counts the reads and seeks, so that the loops can fail each of them once.
  SimStream counting(source_);
  ASSERT_EQ(persist_->Load(&counting), S_OK);
  const int reads = static_cast<int>(counting.ReadCalls());
  const int seeks = static_cast<int>(counting.SeekCalls());
  ASSERT_GT(reads, 0);
  ASSERT_GT(seeks, 0);
  for (int call = 0; call < reads; ++call) {
    // A failure that moves nothing, and one that claims the whole count anyway.
    for (bool claimFull : {false, true}) {
      SCOPED_TRACE("read " + std::to_string(call) + (claimFull ? " claiming all" : ""));
      Reset();
      SimStream stream(source_);
      stream.FailRead(call, E_FAIL, claimFull);
      EXPECT_EQ(persist_->Load(&stream), E_UNEXPECTED);
    }
  }
  for (int call = 0; call < seeks; ++call) {
    SCOPED_TRACE("seek " + std::to_string(call));
    Reset();
    SimStream stream(source_);
    stream.FailSeek(call, STG_E_INVALIDFUNCTION);
    // Seek errors come back unchanged, whereas read errors all turn into E_UNEXPECTED.
    EXPECT_EQ(persist_->Load(&stream), STG_E_INVALIDFUNCTION);
  }
  EXPECT_EQ(persist_->Load(nullptr), E_POINTER);
}

TEST_F(DamagedStreams, FailingWritesAndSeeksFailTheSaveAndBlock1FailuresStopIt) {
  SimStream counting;
  ASSERT_EQ(persist_->Save(&counting, FALSE), S_OK);
  const int seeks = static_cast<int>(counting.SeekCalls());
  // Each length field is written twice: 416 bytes in all.
  for (ULONG room = 0; room < kStreamSize + 8; ++room) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    SimStream stream;
    stream.ShortWrite(0, room);
    EXPECT_EQ(persist_->Save(&stream, FALSE), E_UNEXPECTED);
    // Without room for the whole of block 1, Save must stop there and not begin block 2.
    if (room < kBlock2) {
      EXPECT_LE(stream.Bytes().size(), kBlock2);
    }
  }
  // A write that reports every byte but fails all the same.
  for (int call = 0; call < counting.WriteCalls(); ++call) {
    SCOPED_TRACE("failing write " + std::to_string(call));
    SimStream stream;
    stream.FailWrite(call, E_FAIL);
    EXPECT_EQ(persist_->Save(&stream, FALSE), E_UNEXPECTED);
  }
  for (int call = 0; call < seeks; ++call) {
    SCOPED_TRACE("seek " + std::to_string(call));
    SimStream stream;
    stream.FailSeek(call, STG_E_INVALIDFUNCTION);
    EXPECT_EQ(persist_->Save(&stream, FALSE), STG_E_INVALIDFUNCTION);
    // Takes both blocks to seek equally often, so the first half of the seeks belongs to block 1.
    // A seek added to one block alone would upset this bound.
    if (call < seeks / 2) {
      EXPECT_LE(stream.Bytes().size(), kBlock2);
    }
  }
  EXPECT_EQ(persist_->Save(nullptr, FALSE), E_POINTER);
}

// The expansion unit offers the same interface and reports success, but writes nothing and never
// touches a stream it is given, even one the main unit saved. What it does have is a class id of
// its own.
TEST_F(SettingsPersistence, ExpansionUnitStoresAndRestoresNothing) {
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  ComPtr<IPersistStream> persist = Persist(bank);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  SimStream stream;
  EXPECT_EQ(persist->Save(&stream, TRUE), S_OK);
  EXPECT_TRUE(stream.Bytes().empty());
  SimStream saved(Save());
  EXPECT_EQ(persist->Load(&saved), S_OK);
  EXPECT_EQ(saved.ReadCalls(), 0u);
  EXPECT_EQ(saved.SeekCalls(), 0u);
  CLSID id = {};
  EXPECT_EQ(persist->GetClassID(&id), S_OK);
  EXPECT_TRUE(SameGuid(id, CLSID_ControlSurfaceBank));
  EXPECT_EQ(persist_->GetClassID(&id), S_OK);
  EXPECT_TRUE(SameGuid(id, CLSID_ControlSurface));
}

}  // namespace
