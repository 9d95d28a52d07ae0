// Parameter bindings: validation per strip kind, nested indexes, arm kinds, binding changes and
// the set / refresh round trip through the simulated host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "params/binding_variants.h"
#include "params_fixture.h"

namespace {

// Fixture for the binding tests: a host with eight tracks and one main, plus a fader binding that
// a test builds on demand. Most checks go straight to the static validators; the rest drive the
// binding and then read the host's logs or the virtual surface.
class Bindings : public HostedTest {
 protected:
  Bindings() : HostedTest({8, 2, 1, 2}) {}

  // Cell 0's fader and touch messages; the binding is bound to track 0 volume.
  void MakeFaderBinding() {
    // The binding receives raw pointers to these messages, so both must be stored in the fixture
    // before it is built.
    faderMsg_ = MakeFader(unit_, 0);
    touchMsg_ = MakeControl(unit_, 16, 112);
    fader_ = std::make_unique<CFaderBinding>(TestRefreshSet(), faderMsg_.get(), faderMsg_.get(), touchMsg_.get(), 127,
                                             touchMsg_.get(), 0);
    fader_->Bind(0, 0, 0, 0);
  }

  // Declared ahead of the binding: members are destroyed in reverse order, so the binding goes
  // while its messages still exist.
  std::unique_ptr<CMidiMessage> faderMsg_;
  std::unique_ptr<CMidiMessage> touchMsg_;
  std::unique_ptr<CFaderBinding> fader_;
};

// One strip kind with the set of parameter types it accepts. A type missing from the set has to be
// refused.
struct TypeSetCase {
  const char* name;
  DWORD kind;
  bool trackFlag;
  std::set<DWORD> valid;
};
// googletest finds this overload by argument type and prints the case name instead of dumping the
// struct's bytes.
void PrintTo(const TypeSetCase& param, std::ostream* out) { *out << param.name; }

class TypeSets : public Bindings, public ::testing::WithParamInterface<TypeSetCase> {};

TEST_P(TypeSets, AreDecidedByStripKind) {
  const TypeSetCase& param = GetParam();
  host_.Mixer().SetTrackFlag(0, param.trackFlag);
  // Runs well past 25, the highest type in the sets, so unlisted high types must be refused too.
  for (DWORD type = 0; type <= 40; ++type) {
    if (type == 29 || type == 35) continue;  // decided by their item counts
    // The result is inverted compared with a bool: 0 means valid and 1 means invalid. Strip and
    // number stay at 0 throughout.
    EXPECT_EQ(CParamBinding::Validate(*GetHub(), param.kind, 0, type, 0), param.valid.count(type) ? 0 : 1)
        << "type " << type;
  }
}

// The flag both removes and adds types: a flagged track loses 6, 7, 8, 19, 20, 22 and 23 and gains
// 14 to 17.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TypeSets,
    ::testing::Values(
        TypeSetCase{"Track", 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 19, 20, 21, 22, 23, 24, 25}},
        TypeSetCase{"FlaggedTrack", 0, true, {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 14, 15, 16, 17, 18, 21, 24, 25}},
        TypeSetCase{"Aux", 1, false, {0, 1, 11, 12, 20, 21, 22, 24}},
        TypeSetCase{"Main", 2, false, {0, 1, 8, 11, 12, 24}},
        TypeSetCase{"Bus", 4, false, {0, 1, 2, 3, 8, 11, 12, 19, 20, 21, 22, 23, 24}}),
    CaseName());

TEST_F(Bindings, SendLevelOfAFlaggedTrackTakesOnlyNumbersZeroAndOne) {
  // Track 1 is flagged and track 0 is not, so both rules are checked within one project.
  host_.Mixer().SetTrackFlag(1, true);
  EXPECT_EQ(CParamBinding::Validate(*GetHub(), 0, 1, 21, 0), 0);
  EXPECT_EQ(CParamBinding::Validate(*GetHub(), 0, 1, 21, 1), 0);
  EXPECT_EQ(CParamBinding::Validate(*GetHub(), 0, 1, 21, 2), 1);
  // Unflagged, the number is not checked.
  for (DWORD number : {0u, 2u, 9u, 0xFFFFFFFFu})
    EXPECT_EQ(CParamBinding::Validate(*GetHub(), 0, 0, 21, number), 0) << number;
}

// A nested parameter is addressed by an item and an entry inside that item, both counted from
// zero.
struct NestedCase {
  const char* name;
  DWORD kind;
  DWORD type;
  DWORD item;
  DWORD subIndex;
  HRESULT expected;
};
void PrintTo(const NestedCase& param, std::ostream* out) { *out << param.name; }

class NestedIndexes : public Bindings, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(NestedIndexes, NeedTheItemAndItsSubEntry) {
  const NestedCase& param = GetParam();
  // Effects with one and three parameters on track 0 and bus 0; every strip has one EQ of 24.
  for (DWORD kind : {0u, 4u}) {
    // The order fixes the indexes: "One" becomes item 0 with sub-index 0 alone, "Three" becomes
    // item 1 with sub-indexes 0 to 2.
    host_.Mixer().AddEffect(kind, 0, "One", 1);
    host_.Mixer().AddEffect(kind, 0, "Three", 3);
  }
  // The item sits in the low word and the sub-index in the high word: item 1 with sub-index 2
  // gives 0x00020001.
  const DWORD number = (param.subIndex << 16) | param.item;
  EXPECT_EQ(CParamBinding::Validate(*GetHub(), param.kind, 0, param.type, number), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Items, NestedIndexes,
    ::testing::Values(NestedCase{"SecondEffectThirdParam", 0, 29, 1, 2, 0},
                      NestedCase{"SecondEffectPastItsParams", 0, 29, 1, 3, 1},
                      NestedCase{"FirstEffectSecondParam", 0, 29, 0, 1, 1}, NestedCase{"NoThirdEffect", 0, 29, 2, 0, 1},
                      NestedCase{"LastEqParam", 0, 35, 0, 23, 0}, NestedCase{"PastTheEq", 0, 35, 0, 24, 1},
                      NestedCase{"NoSecondEq", 0, 35, 1, 0, 1}, NestedCase{"OnABus", 4, 29, 1, 2, 0},
                      NestedCase{"OnAnAux", 1, 35, 0, 5, 0}, NestedCase{"KindWithoutStrips", 3, 35, 0, 0, 1}),
    CaseName());

TEST_F(Bindings, OddItemCountsFromTheHostAreBounded) {
  host_.Mixer().AddEffect(0, 0, "Three", 3);
  // Type 27 supplies the number of items that type 29 is checked against. Forcing it leaves the
  // effect's own three parameters alone, so sub-index 2 stays valid and the outcome depends on the
  // item count.
  const ParamKey count{0, 0, 27, 0};
  const struct {
    float count;
    HRESULT expected;
  } cases[] = {{std::nanf(""), 1}, {-4.0f, 1}, {0.99f, 1}, {std::numeric_limits<float>::infinity(), 0},
               {1e30f, 0},         {1.5f, 0}};
  // Item 0 needs a count of at least one. NaN, -4 and 0.99 amount to no item, while 1.5, 1e30 and
  // infinity admit it, so huge values must not break the conversion to an integer.
  for (const auto& c : cases) {
    host_.Faults().ForceParam(count, c.count);
    EXPECT_EQ(CParamBinding::Validate(*GetHub(), 0, 0, 29, NestedNumber(0, 2)), c.expected) << c.count;
  }
}

TEST(ArmKinds, ByType) {
  // Three answers are possible: 0 for an armable type, 1 for a known type that cannot be armed,
  // and this error for the gaps at 26 and 30 to 32 and for numbers outside the table.
  const HRESULT u = E_UNEXPECTED;
  const HRESULT expected[] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                              1, 1, 1, 0, 0, 1, 1, 1, u, 1, 1, 0, u, u, u, 1, 1, 0};
  for (int32_t type = 0; type < static_cast<int32_t>(std::size(expected)); ++type)
    EXPECT_EQ(CParamBinding::ArmKind(type), expected[type]) << type;
  // Covers both sides of the table, including the extremes, where an unchecked index would read
  // out of bounds.
  for (int32_t type : {-1, 36, 37, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
    EXPECT_EQ(CParamBinding::ArmKind(type), u) << type;
}

TEST_F(Bindings, ATrackBeyondTheProjectIsRefusedOrShownOff) {
  MakeFaderBinding();
  EXPECT_EQ(CParamBinding::StripOutOfRange(*GetHub(), 0, 7), 0);
  EXPECT_EQ(CParamBinding::StripOutOfRange(*GetHub(), 0, 8), 1);
  EXPECT_EQ(CParamBinding::StripOutOfRange(*GetHub(), 0, 0xFFFFFFFF), 1);

  // SetStripNumber refuses the number before changing anything, so the refresh below still shows
  // track 0's volume.
  EXPECT_EQ(fader_->SetStripNumber(9), E_INVALIDARG);
  EXPECT_EQ(fader_->StripNumber(), 0u);
  RefreshAll(1);
  EXPECT_EQ(Surface().Fader(0), 13024);  // trunc(16383 x 0.795 + 0.5)

  // Bind keeps the binding active: it shows 0.0 and ignores input.
  EXPECT_EQ(fader_->Bind(0, 9, 0, 0), 1);
  EXPECT_EQ(fader_->IsActive(), 1);
  RefreshAll(1);
  EXPECT_EQ(Surface().Fader(0), 0);
  host_.ClearLogs();
  unit_.Play(HardwareInput::FaderMove(0, 8000));
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());

  // Unlike Bind, SetStrip switches the binding off when the strip is out of range; a later call
  // with a valid strip switches it on again.
  EXPECT_EQ(fader_->SetStrip(0, 9), 1);
  EXPECT_EQ(fader_->IsActive(), 0);
  EXPECT_EQ(fader_->SetStrip(0, 3), S_OK);
  EXPECT_EQ(fader_->IsActive(), 1);
}

TEST_F(Bindings, BindValidatesTheNewCoordinates) {
  MakeFaderBinding();
  host_.Mixer().SetTrackFlag(0, true);
  // Send enable exists on a bus but not on a flagged track.
  EXPECT_EQ(fader_->Bind(4, 0, 19, 0), S_OK);
  // The result 1 equals S_FALSE, which SUCCEEDED() accepts, so callers must compare the value to
  // notice invalid coordinates.
  EXPECT_EQ(fader_->Bind(0, 0, 19, 0), 1);
  EXPECT_EQ(fader_->Bind(0, 1, 19, 0), S_OK);
  EXPECT_EQ(fader_->Bind(2, 1, 0, 0), 1);  // one main only
  // The refused coordinates are stored all the same: the binding now points at main 1, which does
  // not exist.
  EXPECT_EQ(fader_->StripKind(), 2u);
  EXPECT_EQ(fader_->StripNumber(), 1u);

  fader_->BindNested(0, 0, 29, 5, 2);
  EXPECT_EQ(fader_->ParamType(), 29u);
  EXPECT_EQ(fader_->ParamNumber(), 0x00020005u);
  // Both parts are cut to 16 bits before packing: 0x12345 becomes 0x2345 and 0xABCDE becomes
  // 0xBCDE, giving 0xBCDE2345.
  fader_->BindNested(0, 0, 35, 0x12345, 0xABCDE);
  EXPECT_EQ(fader_->ParamNumber(), 0xBCDE2345u);
}

TEST_F(Bindings, ArmingNeedsAnArmableType) {
  MakeFaderBinding();
  fader_->Bind(0, 2, 3, 0);
  EXPECT_EQ(fader_->SetParamArm(TRUE), E_FAIL);
  BOOL flag = TRUE;
  EXPECT_EQ(fader_->GetParamArm(&flag), E_FAIL);
  // Type 3 is turned down before the host is asked, so neither arm method has been called.
  EXPECT_EQ(host_.CallCount(HostMethod::SetArm), 0u);
  EXPECT_EQ(host_.CallCount(HostMethod::GetArm), 0u);

  fader_->Bind(0, 2, 1, 0);
  EXPECT_EQ(fader_->SetParamArm(TRUE), S_OK);
  EXPECT_TRUE(host_.Mixer().Armed({0, 2, 1, 0}));
  EXPECT_EQ(fader_->GetParamArm(&flag), S_OK);
  EXPECT_EQ(flag, TRUE);
  EXPECT_EQ(fader_->GetParamArm(nullptr), E_POINTER);
  // Type 1 is armable, but track 9 does not exist, so arming fails on the strip instead.
  fader_->Bind(0, 9, 1, 0);
  EXPECT_EQ(fader_->SetParamArm(TRUE), E_FAIL);
}

TEST_F(Bindings, SetValueAsksForARefreshAimedAtTheBindingWhateverTheHostSays) {
  MakeFaderBinding();
  // Requests left from setup are answered and the logs cleared, so the request log below holds
  // nothing but SetValue's own.
  AnswerRequests();
  host_.ClearLogs();
  EXPECT_EQ(fader_->SetValue(0.25f, 2), S_OK);
  ASSERT_EQ(host_.Mixer().SetParamLog().size(), 1u);
  EXPECT_EQ(host_.Mixer().SetParamLog()[0].touchMode, 2u);
  EXPECT_EQ(host_.Refresh().RequestLog(), std::vector<DWORD>{fader_->GetCookie()});
  AnswerRequests();
  // trunc(16383 x 0.25 + 0.5) = trunc(4096.25) = 4096, reached through the refresh with the
  // binding's cookie.
  EXPECT_EQ(Surface().Fader(0), 4096);

  host_.ClearLogs();
  host_.Faults().FailCall(HostMethod::SetParam, E_OUTOFMEMORY);
  EXPECT_EQ(fader_->SetValue(0.5f, 2), E_OUTOFMEMORY);
  // The request goes out even though the host refused the value, so the fader gets refreshed from
  // what the host really holds.
  EXPECT_EQ(host_.Refresh().RequestLog(), std::vector<DWORD>{fader_->GetCookie()});
  host_.Faults().ClearFailure(HostMethod::SetParam);

  // Track 8 is the first one past the project; SetValue then returns 1 without writing to the
  // host.
  fader_->Bind(0, 8, 0, 0);
  host_.ClearLogs();
  EXPECT_EQ(fader_->SetValue(0.5f, 2), 1);
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
}

TEST_F(Bindings, ValueTextEndsInsideTheBuffer) {
  MakeFaderBinding();
  char text[8];
  EXPECT_EQ(fader_->GetValueText(text, sizeof text), S_OK);
  EXPECT_STREQ(text, "0.0 dB");
  host_.Mixer().SetParamValue({0, 0, 0, 0}, 0.3f);
  host_.Faults().SetNameFault(NameFault::Unterminated);
  // Filled with non-zero bytes so that a missing terminator shows up: nothing left over in the
  // buffer could end the text by chance.
  std::memset(text, 'x', sizeof text);
  fader_->GetValueText(text, sizeof text);
  EXPECT_LT(std::strlen(text), sizeof text);
  EXPECT_EQ(fader_->GetValueText(nullptr, 8), E_POINTER);
  EXPECT_EQ(fader_->GetValueText(text, 0), E_INVALIDARG);
}

TEST(BindingsWithoutHost, FailQuietly) {
  ScopedTestContext context;
  ASSERT_FALSE(GetHub()->IsConnected());
  // Without a host the range and nested checks report an error, while Validate folds the same
  // situation into its plain "invalid" result of 1.
  EXPECT_EQ(CParamBinding::StripOutOfRange(*GetHub(), 0, 0), E_UNEXPECTED);
  EXPECT_EQ(CParamBinding::Validate(*GetHub(), 0, 0, 0, 0), 1);
  EXPECT_EQ(CParamBinding::NestedIndexValid(*GetHub(), 0, 0, 35, 0), E_UNEXPECTED);
  VirtualSurface surface;
  TestUnit unit(surface);
  auto led = MakeLed(unit, 0x02, 0);
  auto button = MakeControl(unit, 16, 0);
  // A binding can be built with no host connected; its calls then return failures or 1 and need no
  // special handling by the caller.
  CSwitchBinding mute(TestRefreshSet(), button.get(), 127, 127, led.get(), 127, led.get(), 0);
  EXPECT_EQ(mute.SetStripNumber(0), E_INVALIDARG);
  EXPECT_EQ(mute.SetValue(1.0f, 1), 1);
  EXPECT_EQ(mute.SetParamArm(TRUE), E_FAIL);
  float value = 0.0f;
  EXPECT_EQ(mute.GetValue(&value), E_UNEXPECTED);
}

}  // namespace
