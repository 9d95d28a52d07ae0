// A unit's output paced to its DIN link, played through the entry points on a manual clock that
// the module's budget and the simulated host's link share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/strip_display.h"
#include "host/host_numbers.h"
#include "platform/monotonic_clock.h"
#include "platform/user_settings.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"
#include "support/stored_wire_rate.h"

namespace {

constexpr uint64_t kMillisecond = 1000000;
// A host refreshes about 30 times a second.
constexpr uint64_t kRefreshPeriod = 1000 * kMillisecond / 30;
constexpr int kRefreshesPerSecond = 30;
constexpr uint64_t kLineBytes = 227;
constexpr uint64_t kBurstBytes = 2 * kLineBytes;
// Two lines on the wire and the message's own bytes, with room for the clock's step.
constexpr uint64_t kLongestControlWait = 2 * kLineBytes * 1000 * kMillisecond / 3125 + 10 * kMillisecond;

const ParamKey kVolume1{StripKind::kTrack, 0, ParamType::kVolume, 0};
const ParamKey kPan1{StripKind::kTrack, 0, ParamType::kPan, 0};
const ParamKey kMute1{StripKind::kTrack, 0, ParamType::kMute, 0};

class WirePacing : public testing::Test {
 protected:
  explicit WirePacing(uint32_t bytesPerSecond = UserSettings::kDinBytesPerSecond)
      : context_(AtRate(bytesPerSecond), &clock_) {
    SetMultibyteCodePageForTesting(false);
    host_.UseDinLinks(clock_);
    main_ = CreateMainUnit();
  }
  ~WirePacing() override {
    if (main_) main_->Disconnect();
    main_.Reset();
    EXPECT_EQ(host_.RefCount(), 0);
  }

  // Connected, past the welcome, and the link idle again.
  void ConnectAndSettle() {
    ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
    Refresh(CStripDisplay::kWelcomeRefreshes + kRefreshesPerSecond);
    ASSERT_EQ(Link().BacklogNanoseconds(), 0u);
    Link().ClearFigures();
  }
  void Refresh(int cycles = 1) {
    for (int i = 0; i < cycles; ++i) {
      clock_.Advance(kRefreshPeriod);
      RefreshPump(host_).Step({main_.Get()});
    }
  }
  DinLink& Link() {
    DinLink* link = host_.Link(main_.Get());
    EXPECT_NE(link, nullptr);
    static DinLink none(clock_);
    return link ? *link : none;
  }
  VirtualSurface& Surface() { return host_.Surface(main_.Get()); }
  std::string UpperCell() { return Surface().Cell(VirtualSurface::kUpper, 0); }
  std::string LowerCell() { return Surface().Cell(VirtualSurface::kLower, 0); }
  void Rename(int version) { host_.Mixer().SetStripName(StripKind::kTrack, 0, "N" + std::to_string(version)); }
  // Pan texts L50 .. R49, a new one each version.
  void Pan(int version) { host_.Mixer().SetParamValue(kPan1, static_cast<float>(version % 100) / 100.0f); }

  static UserSettings AtRate(uint32_t bytesPerSecond) {
    UserSettings settings;
    settings.wireBytesPerSecond = bytesPerSecond;
    return settings;
  }

  ManualClock clock_{1000 * kMillisecond};
  // A module of the test's own on the test's clock, outliving the units.
  ScopedTestContext context_;
  SimHost host_{ProjectLayout{24, 0, 2, 4}};
  ComPtr<IControlSurface> main_;
};

TEST_F(WirePacing, ChangesWithinTheBurstGoOutAtTheFlushThatSeesThem) {
  ConnectAndSettle();
  const uint32_t upperWrites = Surface().LineWrites(VirtualSurface::kUpper);
  // A host that refreshes rarely: each change shows at once, both lines in one flush included.
  for (int version = 1; version <= 3; ++version) {
    SCOPED_TRACE(version);
    Rename(version);
    Pan(version * 7);
    Refresh();
    EXPECT_EQ(UpperCell(), "N" + std::to_string(version) + std::string(5 - std::to_string(version).size(), ' '));
    EXPECT_EQ(LowerCell().substr(0, 1), "P");
    EXPECT_NE(LowerCell(), "P C   ");
    clock_.Advance(1000 * kMillisecond);
  }
  EXPECT_EQ(Surface().LineWrites(VirtualSurface::kUpper), upperWrites + 3);
  // The lower line waits on the wire behind the upper one, no longer.
  EXPECT_LE(Link().Totals().worstLineWaitNanoseconds, kLineBytes * 1000 * kMillisecond / 3125);
}

TEST_F(WirePacing, AContinuousChangeIsPacedAndFadersAndLedsAreNeverHeld) {
  ConnectAndSettle();
  const int seconds = 10;
  for (int refresh = 1; refresh <= seconds * kRefreshesPerSecond; ++refresh) {
    Rename(refresh);
    Pan(refresh);
    const float volume = static_cast<float>(refresh % 50) / 50.0f;
    host_.Mixer().SetParamValue(kVolume1, volume);
    host_.Mixer().SetParamValue(kMute1, refresh % 2 ? 1.0f : 0.0f);
    Refresh();
    // The motor and the LED follow at the refresh that saw the change, whatever the display waits for.
    ASSERT_EQ(Surface().Fader(0), static_cast<int>(volume * 16383.0f + 0.5f)) << refresh;
    ASSERT_EQ(Surface().Lit(Leds::Mute(0)), refresh % 2 == 1) << refresh;
  }
  const DinLink::Figures figures = Link().Totals();
  const uint64_t carried = 3125 * seconds + kBurstBytes;
  EXPECT_LE(figures.bytes, carried);
  // Paced, not starved: the lines take what the faders and LEDs leave.
  EXPECT_GE(figures.bytes, carried * 9 / 10);
  EXPECT_LE(figures.worstControlWaitNanoseconds, kLongestControlWait);
  EXPECT_GT(figures.controlMessages, 0u);
  // Both lines went out in turn, neither starved by the other.
  const uint32_t upper = Surface().LineWrites(VirtualSurface::kUpper);
  const uint32_t lower = Surface().LineWrites(VirtualSurface::kLower);
  EXPECT_GT(upper, 40u);
  EXPECT_GT(lower, 40u);
  EXPECT_LE(upper > lower ? upper - lower : lower - upper, 2u);
}

TEST_F(WirePacing, AWaitingLineGoesOnceWithItsNewestTextAndTheLongestWaitingFirst) {
  ConnectAndSettle();
  Rename(1);
  Pan(11);
  Refresh();  // the burst is spent
  const std::string firstLower = LowerCell();
  const uint32_t upperWrites = Surface().LineWrites(VirtualSurface::kUpper);

  // The lower line starts waiting first, the upper one a refresh later; both change again meanwhile.
  Pan(12);
  Refresh();
  Rename(2);
  Pan(13);
  Refresh();
  EXPECT_EQ(UpperCell(), "N1    ");
  EXPECT_EQ(LowerCell(), firstLower);
  Rename(3);

  // The first line the budget allows is the lower one, with the text it has by then.
  std::vector<int> order;
  Link().SetObserver([&](const DinLink::Message&, const BYTE* bytes, DWORD length) {
    if (length == kLineBytes) order.push_back(bytes[5] == 0x00 ? VirtualSurface::kUpper : VirtualSurface::kLower);
  });
  for (int i = 0; i < kRefreshesPerSecond && order.size() < 2; ++i) Refresh();
  Link().SetObserver(nullptr);
  ASSERT_EQ(order, (std::vector<int>{VirtualSurface::kLower, VirtualSurface::kUpper}));
  EXPECT_EQ(UpperCell(), "N3    ");
  EXPECT_EQ(Surface().LineWrites(VirtualSurface::kUpper), upperWrites + 1);  // N2 never went

  // Once the change stops, the hardware catches up within a second and stays.
  Refresh(kRefreshesPerSecond);
  const std::string settledLower = LowerCell();
  Pan(13);  // what it already is
  Refresh(kRefreshesPerSecond);
  EXPECT_EQ(LowerCell(), settledLower);
  EXPECT_EQ(Link().BacklogNanoseconds(), 0u);
}

TEST_F(WirePacing, DisconnectBlanksTheDisplayAtOnceWithTheBudgetSpent) {
  ConnectAndSettle();
  for (int refresh = 1; refresh <= 10; ++refresh) {
    Rename(refresh);
    Pan(refresh);
    Refresh();
  }
  Rename(99);
  Refresh();
  ASSERT_NE(UpperCell(), "N99   ") << "the budget should be spent";
  const uint32_t upperWrites = Surface().LineWrites(VirtualSurface::kUpper);
  const uint32_t lowerWrites = Surface().LineWrites(VirtualSurface::kLower);
  ASSERT_EQ(main_->Disconnect(), S_OK);
  EXPECT_EQ(Surface().Line(VirtualSurface::kUpper), std::string(VirtualSurface::kLineLength, ' '));
  EXPECT_EQ(Surface().Line(VirtualSurface::kLower), std::string(VirtualSurface::kLineLength, ' '));
  // The blanking is its own form; no held line slipped out with it.
  EXPECT_EQ(Surface().LineWrites(VirtualSurface::kUpper), upperWrites);
  EXPECT_EQ(Surface().LineWrites(VirtualSurface::kLower), lowerWrites);
}

// The user's own setting, as the module reads it when it makes its context.
class WireRateSetting : public testing::Test {
 protected:
  // Upper-line messages a second of renaming at every refresh sends.
  uint32_t LinesOfASecondOfRenaming() {
    ManualClock clock(1000 * kMillisecond);
    ScopedTestContext context(ReadUserSettings(), &clock);
    SimHost host(ProjectLayout{24, 0, 2, 4});
    ComPtr<IControlSurface> unit = CreateMainUnit();
    EXPECT_EQ(unit->Connect(host.Unknown(), nullptr), S_OK);
    auto refresh = [&] {
      clock.Advance(kRefreshPeriod);
      RefreshPump(host).Step({unit.Get()});
    };
    for (int i = 0; i < CStripDisplay::kWelcomeRefreshes + kRefreshesPerSecond; ++i) refresh();
    const uint32_t before = host.Surface(unit.Get()).LineWrites(VirtualSurface::kUpper);
    for (int i = 1; i <= kRefreshesPerSecond; ++i) {
      host.Mixer().SetStripName(StripKind::kTrack, 0, "N" + std::to_string(i));
      refresh();
    }
    const uint32_t lines = host.Surface(unit.Get()).LineWrites(VirtualSurface::kUpper) - before;
    unit->Disconnect();
    unit.Reset();
    return lines;
  }
};

TEST_F(WireRateSetting, ZeroLiftsTheLimitAndAHigherRateCarriesMore) {
  {
    SCOPED_TRACE("nothing stored: the DIN rate");
    const uint32_t lines = LinesOfASecondOfRenaming();
    // 3,125 bytes a second carry 13 lines and a bit, the burst two more.
    EXPECT_GE(lines, 12u);
    EXPECT_LE(lines, 16u);
  }
  for (const uint32_t rate : {0u, 31250u}) {
    SCOPED_TRACE(rate);
    StoredWireRate stored(rate);
    EXPECT_EQ(LinesOfASecondOfRenaming(), static_cast<uint32_t>(kRefreshesPerSecond));
  }
}

}  // namespace
