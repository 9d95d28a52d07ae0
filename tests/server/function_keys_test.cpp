// The function-key table as the property page and the hardware reach it: the defaults resolved
// against the host's command list, the command list served to the page, and what each entry runs.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

using HardwareInput::Press;
using HardwareInput::Release;

// The DWORD form of -1, which an entry holds while nothing has been stored in it.
constexpr DWORD kUnassigned = 0xFFFFFFFF;
constexpr int kTracks = 6;

// A host list of `size` commands with ids 1000 + position, then the given ids at their positions.
std::vector<HostCommand> CommandList(size_t size, const std::map<size_t, DWORD>& placed = {}) {
  // Positions in `placed` must be below `size`, because the indexing is unchecked. Only the id is
  // replaced: the entry at position 1 becomes {3, "Command 1"} when 3 is placed there, so names
  // still tell the position.
  std::vector<HostCommand> list;
  for (size_t i = 0; i < size; ++i) list.push_back({static_cast<DWORD>(1000 + i), "Command " + std::to_string(i)});
  for (const auto& [position, id] : placed) list[position].id = id;
  return list;
}

// Holds one simulated host and one main unit, left unconnected so that each test can set up the
// host's command list or faults before the unit reads them.
class FunctionKeys : public FreshContext {
 protected:
  // Disconnect and both resets come before the count, since a reference still held by the unit
  // would keep it above zero. The body runs before members are destroyed, so host_ is still alive
  // to be asked.
  ~FunctionKeys() override {
    main_->Disconnect();
    properties_.Reset();
    main_.Reset();
    EXPECT_EQ(host_.RefCount(), 0);
  }
  void Connect() { ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK); }
  // The odd starting value shows up in the comparison if the call reports S_OK without writing, as
  // it does for a layer outside 0 to 2.
  DWORD Stored(int index, int layer) {
    DWORD value = 0x12345678;
    EXPECT_EQ(properties_->GetFunctionTarget(index, &value, layer), S_OK);
    return value;
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Assign(int index, DWORD stored, int layer = 0) {
    ASSERT_EQ(properties_->SetFunctionTarget(index, stored, layer), S_OK);
  }
  // F1 (control 1 on channel 15), pressed and released with nothing held.
  void PressF1() {
    // Clearing first means the logs read afterwards hold only what this one press and release
    // caused.
    host_.ClearLogs();
    main_->MidiInShortMsg(Press(15, 1));
    main_->MidiInShortMsg(Release(15, 1));
  }
  // `size` may not exceed 64, the real size of the buffer. The length goes in as the capacity
  // including the terminator and comes back as the character count without it.
  std::string Name(DWORD index, DWORD size = 64) {
    char name[64];
    std::memset(name, '@', sizeof name);
    DWORD length = size;
    EXPECT_EQ(properties_->GetCommandInfo(index, name, &length), S_OK);
    EXPECT_EQ(length, std::strlen(name));
    return name;
  }

  // Declaration order matters: properties_ is obtained from main_ in its initializer, so main_ has
  // to be built first, and host_ outlives both because members are destroyed in reverse.
  SimHost host_{ProjectLayout{kTracks, 0, 2, 2}};
  ComPtr<IControlSurface> main_ = CreateMainUnit();
  ComPtr<IKX4410Properties> properties_ = [this] {
    ComPtr<IKX4410Properties> properties;
    EXPECT_EQ(main_.As(IID_IKX4410Properties, &properties), S_OK);
    return properties;
  }();
};

// A host command is stored as its list position plus 8, since values 0 to 7 belong to the special
// actions. Position 10 therefore gives 18 and position 40 gives 48.
TEST_F(FunctionKeys, DefaultsAreStoredByTheirPlaceInTheHostList) {
  struct Case {
    const char* name;
    std::vector<HostCommand> list;
    // (layer, index) -> stored value; every other entry naming a host command stays unassigned.
    std::map<std::pair<int, int>, DWORD> hostEntries;
  };
  const Case cases[] = {
      {"ids 3 and 152 at 10 and 40", CommandList(50, {{10, 3}, {40, 152}}), {{{0, 0}, 18}, {{0, 1}, 48}}},
      // The scan runs to the end: the last listing wins.
      {"151 listed twice", CommandList(8, {{2, 151}, {5, 151}}), {{{0, 4}, 13}, {{1, 4}, 13}}},
      {"17 first and last", CommandList(4, {{0, 17}, {3, 17}}), {{{0, 10}, 11}, {{1, 10}, 11}, {{2, 10}, 11}}},
      {"none of them", CommandList(20), {}},
      {"empty list", {}, {}},
  };
  // What the specials store in each layer (target + 7), the rest naming host commands.
  const int32_t specials[3][11] = {
      {-1, -1, 0, 1, -1, -1, 3, 4, 5, 6, -1},
      {-1, -1, 0, 2, -1, -1, 3, 4, 5, 6, -1},
      {-1, -1, 0, 1, -1, -1, 3, 7, 5, 6, -1},
  };
  // Each case drops the old unit before renewing the context, then sets the list before
  // connecting, because the defaults are resolved against the list during Connect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main_->Disconnect();
    properties_.Reset();
    main_.Reset();
    context_.Renew();  // the defaults go in once per context
    main_ = CreateMainUnit();
    ASSERT_EQ(main_.As(IID_IKX4410Properties, &properties_), S_OK);
    host_.Commands().SetList(c.list);
    Connect();
    for (int layer = 0; layer < 3; ++layer)
      for (int index = 0; index < 11; ++index) {
        SCOPED_TRACE(testing::Message() << "layer " << layer << " index " << index);
        const auto entry = c.hostEntries.find({layer, index});
        // A -1 in `specials` only marks an entry that names a host command. Such an entry is
        // expected at its place from hostEntries, or unassigned when the case's list lacks its id.
        const DWORD expected = specials[layer][index] >= 0    ? static_cast<DWORD>(specials[layer][index])
                               : entry != c.hostEntries.end() ? entry->second
                                                              : kUnassigned;
        EXPECT_EQ(Stored(index, layer), expected);
      }
  }
}

TEST_F(FunctionKeys, DefaultsNeverReplaceATableAlreadyFilled) {
  // A host without commands installs nothing; the first one with commands does.
  host_.Faults().HideInterface(HostInterface::Commands);
  // Called directly because the fixture's Connect() insists on S_OK, and this host lacks an
  // interface.
  main_->Connect(host_.Unknown(), nullptr);
  EXPECT_EQ(Stored(0, 0), kUnassigned);
  // Index 2 defaults to a special action that needs no host command, yet it stays unassigned too:
  // the defaults go in together or not at all.
  EXPECT_EQ(Stored(2, 0), kUnassigned);
  main_->Disconnect();
  host_.Faults().ShowInterface(HostInterface::Commands);
  host_.Commands().SetList(CommandList(4, {{1, 3}}));
  Connect();
  // Id 3 sits at position 1, so it is stored as 1 + 8 = 9.
  EXPECT_EQ(Stored(0, 0), 9u);
  EXPECT_EQ(Stored(2, 0), 0u);

  // The user's choice survives the interfaces being released and acquired again.
  Assign(0, 11);
  main_->Disconnect();
  host_.Commands().SetList(CommandList(4, {{3, 3}}));
  Connect();
  EXPECT_EQ(Stored(0, 0), 11u);
}

// The two arguments are treated differently: an index outside 0 to 10 is an error, while a layer
// outside 0 to 2 succeeds without reading or writing anything.
TEST_F(FunctionKeys, TableEntriesRefuseBadIndicesAndIgnoreOtherLayers) {
  Connect();
  DWORD value = 77;
  for (int index : {-1, 11, 1000}) {
    EXPECT_EQ(properties_->GetFunctionTarget(index, &value, 0), E_INVALIDARG) << index;
    EXPECT_EQ(properties_->SetFunctionTarget(index, 5, 0), E_INVALIDARG) << index;
  }
  EXPECT_EQ(properties_->GetFunctionTarget(0, nullptr, 0), E_POINTER);
  for (int layer : {-1, 3, 99}) {
    EXPECT_EQ(properties_->GetFunctionTarget(0, &value, layer), S_OK) << layer;
    // Still the initial 77, so a caller cannot tell from S_OK alone that its variable was filled.
    EXPECT_EQ(value, 77u) << layer;
    EXPECT_EQ(properties_->SetFunctionTarget(0, 5, layer), S_OK) << layer;
  }
  // Any value is kept as given, -1 (a combo without selection) too.
  Assign(1, kUnassigned, 2);
  EXPECT_EQ(Stored(1, 2), kUnassigned);
  Assign(10, 123456, 1);
  EXPECT_EQ(Stored(10, 1), 123456u);
  // The 5 written to the nonexistent layers must not have landed in layer 0.
  EXPECT_NE(Stored(0, 0), 5u);
}

// Indices 0 to 7 name the special actions and index 8 is the host's first command, so these
// indices are the same numbers the table stores.
TEST_F(FunctionKeys, CommandListServesTheSpecialActionsThenTheHostsCommands) {
  host_.Commands().SetList([] {
    auto list = CommandList(300);
    list[0] = {57, "File: Save"};
    list[1] = {58, "A command with a name well beyond the buffer"};
    return list;
  }());
  Connect();
  DWORD count = 0;
  EXPECT_EQ(properties_->GetCommandCount(&count), S_OK);
  // 300 host commands plus the 8 special actions, which puts the last one, position 299, at index
  // 307.
  EXPECT_EQ(count, 308u);
  EXPECT_EQ(properties_->GetCommandCount(nullptr), E_POINTER);

  const char* const actions[] = {"All Safe",       "Clear Solos",   "Clear Mutes",     "Send Enter Key",
                                 "Send Space Key", "Cancel Dialog", "Send Escape Key", "Close Window"};
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(Name(i), actions[i]) << i;
  EXPECT_EQ(Name(8), "File: Save");
  EXPECT_EQ(Name(307), "Command 299");

  struct Short {
    DWORD index;
    DWORD size;
    const char* expected;
  };
  // The size counts the terminator: "All Safe" has 8 characters and needs 9, so a size of 8 yields
  // "All Saf". Special names and host names are cut in the same way.
  for (const Short& s : {Short{0, 9, "All Safe"}, Short{0, 8, "All Saf"}, Short{7, 4, "Clo"}, Short{3, 1, ""},
                         Short{8, 5, "File"}, Short{9, 12, "A command w"}}) {
    SCOPED_TRACE(testing::Message() << s.index << " in " << s.size);
    char name[64];
    std::memset(name, '@', sizeof name);
    DWORD length = s.size;
    EXPECT_EQ(properties_->GetCommandInfo(s.index, name, &length), S_OK);
    EXPECT_STREQ(name, s.expected);
    EXPECT_EQ(length, std::strlen(s.expected));
    EXPECT_EQ(name[s.size], '@');  // nothing written past the buffer
  }
  char name[4] = {'@', '@', '@', '@'};
  // With no capacity there is no room even for a terminator, so the buffer stays untouched. A size
  // of 1, by contrast, yields an empty string.
  DWORD length = 0;
  EXPECT_EQ(properties_->GetCommandInfo(0, name, &length), S_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(name[0], '@');
  EXPECT_EQ(properties_->GetCommandInfo(0, nullptr, &length), E_POINTER);
  EXPECT_EQ(properties_->GetCommandInfo(0, name, nullptr), E_POINTER);
}

TEST_F(FunctionKeys, HostNamesAreTerminatedInsideTheBufferAndFailuresLeaveThemEmpty) {
  host_.Commands().SetList(CommandList(5));
  Connect();
  // Whether the host omits the terminator or reports too great a length, the caller must get the
  // same well-formed, truncated name.
  for (NameFault fault : {NameFault::Unterminated, NameFault::LengthTooLarge}) {
    host_.Faults().SetNameFault(fault);
    char name[10];
    // The capacity is smaller than the array, leaving name[6] as the first byte that must not
    // change. Five characters and the terminator fill the six allowed.
    DWORD length = 6;
    std::memset(name, '@', sizeof name);
    EXPECT_EQ(properties_->GetCommandInfo(8, name, &length), S_OK);
    EXPECT_STREQ(name, "Comma");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(name[6], '@');
  }
  host_.Faults().SetNameFault(NameFault::None);

  // Beyond the list, and a host failing part-way through the page's walk: every position still
  // answers, with an empty name, so that the page's list indices stay stored targets.
  host_.Faults().FailCall(HostMethod::GetCommandInfo, E_FAIL, 2);
  std::vector<std::string> names;
  for (DWORD index = 8; index < 14; ++index) {
    // The old text proves that a failed lookup empties the buffer instead of leaving the previous
    // name in it.
    char name[16] = "stale";
    DWORD length = sizeof name;
    EXPECT_EQ(properties_->GetCommandInfo(index, name, &length), S_OK);
    EXPECT_EQ(length, std::strlen(name));
    names.push_back(name);
  }
  // The first two lookups succeed and the later ones fail. Five commands occupy indices 8 to 12,
  // so 13 would be empty even with a working host.
  EXPECT_EQ(names, (std::vector<std::string>{"Command 0", "Command 1", "", "", "", ""}));
  host_.Faults().ClearFailure(HostMethod::GetCommandInfo);
  char name[16] = "stale";
  DWORD length = sizeof name;
  EXPECT_EQ(properties_->GetCommandInfo(13, name, &length), S_OK);
  EXPECT_STREQ(name, "");

  host_.Faults().FailCall(HostMethod::GetCommandCount, E_FAIL);
  DWORD count = 99;
  EXPECT_EQ(properties_->GetCommandCount(&count), E_FAIL);
  // On failure the caller's count is left as it was.
  EXPECT_EQ(count, 99u);
}

// Connect is deliberately not called here. Even the names of the special actions are refused
// without a host, while stored values can be read and written.
TEST_F(FunctionKeys, CommandsNeedAHostAndTheTableDoesNot) {
  DWORD count = 0;
  char name[16];
  DWORD length = sizeof name;
  EXPECT_EQ(properties_->GetCommandCount(&count), E_UNEXPECTED);
  EXPECT_EQ(properties_->GetCommandInfo(0, name, &length), E_UNEXPECTED);
  EXPECT_EQ(properties_->GetCommandInfo(8, name, &length), E_UNEXPECTED);
  Assign(0, 3);
  EXPECT_EQ(Stored(0, 0), 3u);
  CSurfaceHub* hub = GetHub();
  int32_t target = 0;
  EXPECT_EQ(hub->FunctionKeys().ResolveTarget(0, &target, 0), E_UNEXPECTED);
  EXPECT_EQ(hub->FunctionKeys().Execute(0, 0), E_UNEXPECTED);
  EXPECT_EQ(hub->FunctionKeys().AssignCommand(0, 57, 0), E_UNEXPECTED);
  // The specials need no host to be stored.
  EXPECT_EQ(hub->FunctionKeys().AssignCommand(0, -2, 0), S_OK);
  // A special is stored as its target plus 7, so -2 becomes 5.
  EXPECT_EQ(Stored(0, 0), 5u);
}

TEST_F(FunctionKeys, SpecialActionsRunOnTheHost) {
  Connect();
  // All three parameter types start at 1.0 on every track, so that a clear to 0 is a visible
  // change. Stored values 0, 1 and 2 each clear one of them.
  for (int track = 0; track < kTracks; ++track) {
    host_.Mixer().SetParamValue({0, static_cast<DWORD>(track), 5, 0}, 1.0f);
    host_.Mixer().SetParamValue({0, static_cast<DWORD>(track), 3, 0}, 1.0f);
    host_.Mixer().SetParamValue({0, static_cast<DWORD>(track), 2, 0}, 1.0f);
  }
  struct Case {
    DWORD stored;
    DWORD clearedType;  // 0: nothing cleared
    std::vector<KeyEvent> keys;
  };
  const Case cases[] = {
      {0, 5, {}},
      {1, 3, {}},
      {2, 2, {}},
      {3, 0, {KeyEvent::Key(13, 3)}},
      {4, 0, {KeyEvent::Key(32, 3)}},
      {5, 0, {KeyEvent::Key(3, 3)}},
      {6, 0, {KeyEvent::Key(27, 3)}},
      {7, 0, {KeyEvent::Key(17, 1), KeyEvent::Key(115, 3), KeyEvent::Key(17, 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Assign(0, c.stored);
    int32_t target = 99;
    EXPECT_EQ(GetHub()->FunctionKeys().ResolveTarget(0, &target, 0), S_OK);
    // Stored 0 to 7 resolve to targets -7 to 0, so Close Window, stored as 7, has target 0.
    EXPECT_EQ(target, static_cast<int32_t>(c.stored) - 7);
    PressF1();
    EXPECT_EQ(host_.Keyboard().Log(), c.keys);
    EXPECT_TRUE(host_.Commands().Log().empty());
    const auto sets = host_.Mixer().SetParamLog();
    // A clearing action sets its parameter exactly once per track, and the actions that send keys
    // set none.
    ASSERT_EQ(sets.size(), c.clearedType ? size_t{kTracks} : 0u);
    for (size_t track = 0; track < sets.size(); ++track) {
      EXPECT_EQ(sets[track].key, (ParamKey{0, static_cast<DWORD>(track), c.clearedType, 0}));
      EXPECT_EQ(sets[track].value, 0.0f);
      EXPECT_EQ(sets[track].touchMode, 2u);
      EXPECT_EQ(host_.Mixer().Param(sets[track].key), 0.0f);
    }
  }
}

// Stored 8 is position 0, so with three commands 10 is the last valid value and 11 already runs
// nothing.
TEST_F(FunctionKeys, HostEntriesRunTheCommandAtTheirPlaceOrNothing) {
  host_.Commands().SetList({{57, "File: Save"}, {0, "Command zero"}, {64, "View: Mixer"}});
  Connect();
  struct Case {
    const char* name;
    DWORD stored;
    std::vector<DWORD> commands;
  };
  const Case cases[] = {
      {"first position", 8, {57}},
      {"last position", 10, {64}},
      // A host id of 0 is a host command, not the Close Window action.
      {"host id 0", 9, {0}},
      {"one past the list", 11, {}},
      {"never filled", kUnassigned, {}},
      {"far beyond", 0x7FFFFFFF, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assign(0, c.stored);
    PressF1();
    EXPECT_EQ(host_.Commands().Log(), c.commands);
    EXPECT_TRUE(host_.Keyboard().Log().empty());
    EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
  }
  // A host that fails the lookup runs nothing and is not retried.
  Assign(0, 8);
  host_.Faults().FailCall(HostMethod::GetCommandInfo, E_FAIL);
  // Taken before the press, so the comparison below counts lookups for the press and release
  // together: exactly one.
  const uint32_t lookups = host_.CallCount(HostMethod::GetCommandInfo);
  PressF1();
  EXPECT_TRUE(host_.Commands().Log().empty());
  EXPECT_EQ(host_.CallCount(HostMethod::GetCommandInfo), lookups + 1);
  int32_t target = 0;
  EXPECT_EQ(GetHub()->FunctionKeys().ResolveTarget(0, &target, 0), E_FAIL);
  EXPECT_EQ(GetHub()->FunctionKeys().ResolveTarget(0, nullptr, 0), E_POINTER);
  // Unlike the property page's GetFunctionTarget, which answers S_OK for layer 3, resolving
  // rejects it.
  EXPECT_EQ(GetHub()->FunctionKeys().ResolveTarget(0, &target, 3), E_INVALIDARG);
  EXPECT_EQ(GetHub()->FunctionKeys().Execute(11, 0), E_INVALIDARG);
}

TEST_F(FunctionKeys, AssignCommandFindsTheLastListingAndLeavesUnlistedIdsAlone) {
  host_.Commands().SetList(CommandList(6, {{1, 57}, {4, 57}}));
  Connect();
  CSurfaceHub* hub = GetHub();
  EXPECT_EQ(hub->FunctionKeys().AssignCommand(3, 57, 1), S_OK);
  // Id 57 is at positions 1 and 4; the later one wins, giving 4 + 8 = 12. The unlisted id below
  // returns S_FALSE and leaves that 12 in place.
  EXPECT_EQ(Stored(3, 1), 12u);
  EXPECT_EQ(hub->FunctionKeys().AssignCommand(3, 4242, 1), S_FALSE);
  EXPECT_EQ(Stored(3, 1), 12u);
  EXPECT_EQ(hub->FunctionKeys().AssignCommand(3, -7, 1), S_OK);
  EXPECT_EQ(Stored(3, 1), 0u);
  EXPECT_EQ(hub->FunctionKeys().AssignCommand(11, 57, 0), E_INVALIDARG);
  // A scan cut short keeps what it found before the failure.
  host_.Faults().FailCall(HostMethod::GetCommandInfo, E_FAIL, 3);
  EXPECT_EQ(hub->FunctionKeys().AssignCommand(5, 57, 0), E_FAIL);
  // Three lookups succeed and find 57 at position 1, stored as 9. The fourth fails, so the listing
  // at position 4 is never reached, and the entry changes although the call returns E_FAIL.
  EXPECT_EQ(Stored(5, 0), 9u);
}

TEST_F(FunctionKeys, ALongHostListIsScannedOnceAndServedWhole) {
  host_.Commands().SetList(CommandList(10000, {{9999, 3}, {5000, 17}}));
  Connect();
  // One pass over the list serves all fifteen defaults that name host commands.
  EXPECT_EQ(host_.CallCount(HostMethod::GetCommandInfo), 10000u);
  // The last position, 9999, plus 8. Pressing F1 below must lead back from this value to host id
  // 3.
  EXPECT_EQ(Stored(0, 0), 10007u);
  EXPECT_EQ(Stored(10, 2), 5008u);
  DWORD count = 0;
  EXPECT_EQ(properties_->GetCommandCount(&count), S_OK);
  EXPECT_EQ(count, 10008u);
  EXPECT_EQ(Name(10007), "Command 9999");
  PressF1();
  EXPECT_EQ(host_.Commands().Log(), (std::vector<DWORD>{3}));

  // A count no host can mean is not believed, and never wraps when the specials are added.
  host_.Faults().ForceCommandCount(0xFFFFFFFF);
  EXPECT_EQ(properties_->GetCommandCount(&count), S_OK);
  EXPECT_GT(count, 10008u);
  // Adding 8 to 0xFFFFFFFF in 32 bits would wrap to 7. The result must instead exceed the honest
  // count of 10008 and stay below 1048576.
  EXPECT_LT(count, 0x100000u);
}

}  // namespace
