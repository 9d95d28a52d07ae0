// Bank states: ranges from the host's strip counts, full refreshes on change, re-clamping at
// refresh and after a load; the hub's queries over the states and the select maxima.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/state_ids.h"
#include "params_fixture.h"
#include "platform/com_object.h"
#include "server/control_surface_bank.h"

namespace {

using Seen = std::vector<std::pair<int32_t, int32_t>>;

// The cast is to a reference, so an id that is not a bank state throws std::bad_cast instead of
// giving a wrong object.
CBankState& Bank(int32_t id) { return dynamic_cast<CBankState&>(HubState(id)); }

// Saves the alignment of the two bank states before each test and puts it back afterwards, so that
// a test may set it freely.
class BankStates : public HostedTest {
 protected:
  void SetUp() override {
    HostedTest::SetUp();
    // Track bank first, then bus bank: TearDown restores by these positions.
    for (int32_t id : {STATE_TRACK_BANK, STATE_BUS_BANK}) aligned_.push_back(Bank(id).IsAligned());
  }
  void TearDown() override {
    Bank(STATE_TRACK_BANK).SetAligned(aligned_[0]);
    Bank(STATE_BUS_BANK).SetAligned(aligned_[1]);
    // A test that ends early could leave loading on, and values set in that mode are neither
    // clamped nor announced.
    Registry().SetLoading(0);
    HostedTest::TearDown();
  }
  std::vector<int32_t> aligned_;
};

// One strip count with the limit it must give and a value staged against that limit. For twenty
// strips the limit is 16 for an aligned bank, the last multiple of eight that still shows a strip;
// 12 for an unaligned one, which then shows the last eight; and 19 for a selected strip, the last
// index.
struct RangeCase {
  const char* name;
  int32_t id;
  DWORD strips;  // of the state's kind
  int32_t aligned;
  int32_t rangeMax;
  int32_t staged;
  int32_t applied;
};
void PrintTo(const RangeCase& param, std::ostream* out) { *out << param.name; }

class BankRanges : public BankStates, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(BankRanges, FollowTheHostStripCount) {
  const RangeCase& param = GetParam();
  CBankState& state = Bank(param.id);
  host_.Mixer().SetStripCount(state.HostKind(), param.strips);
  state.SetAligned(param.aligned);
  EXPECT_EQ(state.RangeMax(), param.rangeMax);
  EXPECT_EQ(state.RangeMin(), 0);
  // The value takes the staged path, and what counts is the result after ApplyStaged: for twelve
  // unaligned tracks a staged 8 comes out as 4.
  Registry().Stage(param.id, param.staged);
  Registry().ApplyStaged();
  EXPECT_EQ(state.GetValue(), param.applied);
}

INSTANTIATE_TEST_SUITE_P(Counts, BankRanges,
                         ::testing::Values(
                             // 8 x (6 / 8) = 0: the bank keys cannot move it.
                             RangeCase{"SevenTracksAligned", STATE_TRACK_BANK, 7, 1, 0, 8, 0},
                             RangeCase{"SevenTracksSelected", STATE_SELECTED_TRACK, 7, 0, 6, 9, 6},
                             RangeCase{"TwelveTracksAligned", STATE_TRACK_BANK, 12, 1, 8, 16, 8},
                             RangeCase{"TwelveTracksUnaligned", STATE_TRACK_BANK, 12, 0, 4, 8, 4},
                             RangeCase{"TwentyTracksAligned", STATE_TRACK_BANK, 20, 1, 16, 17, 16},
                             RangeCase{"TwentyTracksUnaligned", STATE_TRACK_BANK, 20, 0, 12, 16, 12},
                             RangeCase{"TwentyTracksSelected", STATE_SELECTED_TRACK, 20, 0, 19, 19, 19},
                             // With nothing to show the lower limit wins.
                             RangeCase{"NoTracksSelected", STATE_SELECTED_TRACK, 0, 0, -1, 3, 0},
                             RangeCase{"NoTracksAligned", STATE_TRACK_BANK, 0, 1, -8, 8, 0},
                             RangeCase{"TwoMains", STATE_MASTER_INDEX, 2, 0, 1, 5, 1},
                             RangeCase{"TwelveBusesAligned", STATE_BUS_BANK, 12, 1, 8, 9, 8},
                             RangeCase{"FourBusesSelected", STATE_SELECTED_BUS, 4, 0, 3, -2, 0}),
                         CaseName());

TEST_F(BankStates, AChangeAsksForOneFullRefresh) {
  host_.Mixer().SetStripCount(0, 20);
  Bank(STATE_TRACK_BANK).SetAligned(1);
  RecordingObserver observer;
  observer.Subscribe(STATE_TRACK_BANK);
  // Cleared so that the list holds only what the calls below deliver.
  observer.seen.clear();
  EXPECT_EQ(Bank(STATE_TRACK_BANK).SetValue(8), 0);
  EXPECT_EQ(host_.Refresh().FullRefreshCount(), 1u);
  // Setting the same value again still reaches the observer but asks the host for no further
  // refresh.
  EXPECT_EQ(Bank(STATE_TRACK_BANK).SetValue(8), 0);
  EXPECT_EQ(host_.Refresh().FullRefreshCount(), 1u);
  EXPECT_EQ(observer.seen, (Seen{{2, 8}, {2, 8}}));
}

TEST_F(BankStates, TheShownBankReclampsAtABankRefresh) {
  // Kind 0 is the host's tracks and kind 4 its buses; with 20 of each, 16 is a valid aligned start
  // for both banks.
  host_.Mixer().SetStripCount(0, 20);
  host_.Mixer().SetStripCount(4, 20);
  Bank(STATE_TRACK_BANK).SetAligned(1);
  Bank(STATE_BUS_BANK).SetAligned(1);
  Bank(STATE_TRACK_BANK).SetValue(16);
  Bank(STATE_BUS_BANK).SetValue(16);
  RecordingObserver observer;
  observer.Subscribe(STATE_TRACK_BANK);
  observer.Subscribe(STATE_BUS_BANK);
  observer.seen.clear();
  // Twelve strips lower both aligned limits from 16 to 8. The states do not notice by themselves:
  // the stored 16 stays until a refresh with flag 4 and no cookie arrives.
  host_.Mixer().SetStripCount(0, 12);
  host_.Mixer().SetStripCount(4, 12);

  RefreshAll(1);        // not a bank refresh
  RefreshAll(4, 1234);  // aimed at someone
  EXPECT_TRUE(observer.seen.empty());
  RefreshAll(4);
  EXPECT_EQ(observer.seen, (Seen{{2, 8}}));  // tracks are shown: the bus bank waits
  EXPECT_EQ(Bank(STATE_BUS_BANK).GetValue(), 16);
  observer.seen.clear();
  RefreshAll(4);  // the project still holds 8: nobody hears of it
  EXPECT_TRUE(observer.seen.empty());
}

TEST_F(BankStates, ChangingTheStripKindReclampsEveryBankState) {
  host_.Mixer().SetStripCount(0, 20);
  Bank(STATE_SELECTED_TRACK).SetValue(19);
  RecordingObserver observer;
  for (int32_t id : {2, 3, 5, 8, 9}) observer.Subscribe(id);
  observer.seen.clear();
  host_.Mixer().SetStripCount(0, 10);
  // The new strip count alone changes nothing. Changing the strip kind makes the bank states stage
  // their current values, and ApplyStaged then clamps and announces them.
  HubState(STATE_STRIP_KIND).SetValue(1);
  Registry().ApplyStaged();
  // All five are announced, even those that stay at 0. Id 3 held 19 and drops to 9, the last index
  // of ten tracks.
  EXPECT_EQ(observer.seen, (Seen{{2, 0}, {3, 9}, {5, 0}, {8, 0}, {9, 0}}));
  EXPECT_EQ(GetHub()->GetHostStripKind(), 4u);
}

TEST_F(BankStates, WhileLoadingValuesAreKeptUnclampedAndSilently) {
  host_.Mixer().SetStripCount(0, 20);
  Bank(STATE_TRACK_BANK).SetAligned(1);
  RecordingObserver observer;
  observer.Subscribe(STATE_TRACK_BANK);
  observer.seen.clear();

  Registry().SetLoading(1);
  // While loading, SetValue returns 1 instead of 0 and stores 40 as it is, although the limit for
  // twenty aligned tracks is 16.
  EXPECT_EQ(Bank(STATE_TRACK_BANK).SetValue(40), 1);
  EXPECT_EQ(Bank(STATE_TRACK_BANK).GetValue(), 40);
  // Outside a load this refresh would clamp the shown bank; here it must leave the value alone and
  // tell nobody.
  RefreshAll(4);
  EXPECT_TRUE(observer.seen.empty());
  EXPECT_EQ(host_.Refresh().FullRefreshCount(), 0u);

  // Loading has to end before the staged values are applied. Only then is 40 clamped, and the
  // observer hears 16 once.
  Registry().SetLoading(0);
  Registry().ApplyStaged();
  EXPECT_EQ(observer.seen, (Seen{{2, 16}}));
}

TEST_F(BankStates, ALoadKeepsTheBankValuesItRestores) {
  host_.Mixer().SetStripCount(0, 20);
  Bank(STATE_TRACK_BANK).SetAligned(1);
  Bank(STATE_TRACK_BANK).SetValue(8);
  Registry().ApplyStaged();

  // Records come in id order: restoring the strip kind makes the bank states stage their old values.
  Registry().SetLoading(1);
  HubState(STATE_STRIP_KIND).SetValue(0);
  // The old value 8 is staged at this point. The restored 16 must replace it, or ApplyStaged would
  // bring the 8 back.
  Bank(STATE_TRACK_BANK).SetValue(16);
  // Too high for twenty tracks, but kept until the load ends and then clamped to 19.
  Bank(STATE_SELECTED_TRACK).SetValue(30);
  Registry().SetLoading(0);
  Registry().ApplyStaged();
  EXPECT_EQ(Bank(STATE_TRACK_BANK).GetValue(), 16);
  EXPECT_EQ(Bank(STATE_SELECTED_TRACK).GetValue(), 19);
}

// The two banks get different starts in each case, so reading the wrong one shows up. The text
// counts from one: a start of 8 reads "9 - 16" and master index 1 reads "Master 2".
struct StatusCase {
  const char* name;
  int32_t kind;
  int32_t trackBank;
  int32_t busBank;
  int32_t master;
  DWORD hostKind;
  int32_t bankStart;
  const char* text;
};
void PrintTo(const StatusCase& param, std::ostream* out) { *out << param.name; }

class HubQueries : public BankStates, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HubQueries, ReadTheStripKindAndTheShownBank) {
  const StatusCase& param = GetParam();
  ComPtr<IControlSurface> unit;
  ASSERT_EQ(ComObject<CControlSurfaceBank>::Create(IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid(), CurrentTestContext()), S_OK);
  // With 24 strips of each kind the highest start is 16, aligned or not, so none of the values set
  // below is clamped.
  for (DWORD kind : {0u, 2u, 4u}) host_.Mixer().SetStripCount(kind, 24);
  HubState(STATE_STRIP_KIND).SetValue(param.kind);
  Bank(STATE_TRACK_BANK).SetValue(param.trackBank);
  Bank(STATE_BUS_BANK).SetValue(param.busBank);
  Bank(STATE_MASTER_INDEX).SetValue(param.master);
  EXPECT_EQ(GetHub()->GetHostStripKind(), param.hostKind);
  EXPECT_EQ(GetHub()->GetBankStart(), param.bankStart);
  char text[64] = {};
  DWORD length = sizeof text;
  EXPECT_EQ(unit->GetStatusText(text, &length), S_OK);
  EXPECT_STREQ(text, param.text);
}

INSTANTIATE_TEST_SUITE_P(Shown, HubQueries,
                         ::testing::Values(StatusCase{"Tracks", 0, 0, 8, 0, 0, 0, "Tracks 1 - 8 - Master 1"},
                                           StatusCase{"Buses", 1, 16, 8, 1, 4, 8, "9 - 16 - Master 2"}),
                         CaseName());

TEST_F(BankStates, SelectMaximaFollowTheRegisteredUnits) {
  // Applies whatever was staged earlier, so that only this test's own values are in play.
  Registry().ApplyStaged();
  auto create = [] {
    ComPtr<IControlSurface> unit;
    EXPECT_EQ(ComObject<CControlSurfaceBank>::Create(IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid(), CurrentTestContext()), S_OK);
    return unit;
  };
  ComPtr<IControlSurface> first = create();
  // Each registered unit adds eight to the select maximum: 8 with one unit, 16 with two. The
  // staged 12 below is therefore valid only while both exist.
  EXPECT_EQ(HubState(STATE_CTRL_SELECT).RangeMax(), 8);
  ComPtr<IControlSurface> second = create();
  EXPECT_EQ(HubState(STATE_SHIFT_SELECT).RangeMax(), 16);
  Registry().Stage(STATE_SHIFT_SELECT, 12);
  Registry().ApplyStaged();
  EXPECT_EQ(HubState(STATE_SHIFT_SELECT).GetValue(), 12);
  // These are the test's only references, so releasing them takes the units out of the hub and
  // both maxima fall to 0. The same staged 12 then ends as 0.
  second.Reset();
  first.Reset();
  for (int32_t id : {STATE_CTRL_SELECT, STATE_SHIFT_SELECT}) EXPECT_EQ(HubState(id).RangeMax(), 0);
  Registry().Stage(STATE_SHIFT_SELECT, 12);
  Registry().ApplyStaged();
  EXPECT_EQ(HubState(STATE_SHIFT_SELECT).GetValue(), 0);
}

// A plain test with its own context, because it needs a hub that is not connected. The snapshot
// puts the state values back at the end.
TEST(BankStatesWithoutHost, ClampToZero) {
  ScopedTestContext context;
  StateSnapshot snapshot;
  snapshot.Capture();
  Registry().ApplyStaged();
  ASSERT_FALSE(GetHub()->IsConnected());
  // The failure code itself comes back as the maximum. As an int32_t it is negative, so the lower
  // limit of 0 wins, as it does for an empty project, and 5 becomes 0.
  EXPECT_EQ(Bank(STATE_SELECTED_BUS).RangeMax(), E_UNEXPECTED);
  Bank(STATE_SELECTED_BUS).SetValue(5);
  EXPECT_EQ(Bank(STATE_SELECTED_BUS).GetValue(), 0);
  snapshot.Restore();
}

}  // namespace
