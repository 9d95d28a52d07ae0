/*
 * Shows surface states on the main unit's LEDs. The constructor addresses the messages, sends two
 * commands and subscribes; from then on OnStateChanged picks the LED group that a state affects,
 * and the Show methods read the current states and turn them into bit patterns. Every LED goes out
 * through Light, which holds back until ready_ is set. The four bank LEDs are shared by the bank
 * and master patterns, so the last one drawn stays until something redraws them.
 */
#include "sections/status_leds.h"

#include <iterator>

#include "params/control_owner.h"
#include "midi/midi_message.h"
#include "midi/surface_protocol.h"
#include "params/state_ids.h"
#include "params/state_registry.h"

namespace {

constexpr int32_t kLit = 127;
using namespace SurfaceProtocol;

// The commands the unit gets before the LEDs are used and after they go.
constexpr int32_t kCommandA = kBlankModeA;
constexpr int32_t kCommandB = kBlankModeB;

// In the order of the section's mode LEDs: flip, SHIFT, fine, ALT, CTRL.
constexpr LedAddress kModeAddresses[] = {kFlipLed, kShiftLed, kFineLed, kAltLed, kCtrlLed};
// Bank LEDs 1..4 (bits 0..3) of the eight patterns.
constexpr uint8_t kBankPatterns[8] = {0x1, 0x2, 0x4, 0x8, 0xE, 0xD, 0xB, 0x7};

// STATE_BUS_BANK is not followed: a new bus bank appears when ShowBank next runs, at the latest
// when the blink starts its next period.
constexpr int32_t kObserved[] = {STATE_FLIP,   STATE_ENCODER_ASSIGN, STATE_EQ_BAND,      STATE_EQ_TYPE,
                                 STATE_OPTION, STATE_TRACK_BANK,     STATE_SHIFT,        STATE_CTRL,
                                 STATE_ALT,    STATE_FINE,           STATE_MASTER_INDEX, STATE_SELECTED_BUS};

}  // namespace

CStatusLeds::CStatusLeds(CControlOwner* owner)
    : CStateObserver(owner->States()),
      modeLeds_(owner),
      assignLeds_(owner),
      eqLeds_(owner),
      bankLeds_(owner),
      commands_(owner) {
  for (int i = 0; i < kModeLeds; ++i) SetLed(modeLeds_[i], kModeAddresses[i]);
  for (int k = 0; k < kAssignLeds; ++k) SetLed(assignLeds_[k], AssignLed(k));
  for (int i = 0; i < kEqLeds; ++i) SetLed(eqLeds_[i], SurfaceProtocol::kEqLeds[i]);
  for (int i = 0; i < kBankLeds; ++i) SetLed(bankLeds_[i], SurfaceProtocol::kBankLeds[i]);
  for (CMidiMessage& command : commands_) SetLed(command, kCommandOnly);
  commands_[0].Send(kCommandA);
  commands_[1].Send(kCommandB);
  // The first deliveries find ready_ clear and send nothing.
  ReserveSubscriptions(std::size(kObserved));
  for (int32_t id : kObserved) Subscribe(id);
  ready_.store(true, std::memory_order_release);
}

CStatusLeds::~CStatusLeds() {
  // Deliveries must end first, so that no state change lights an LED after the closing commands.
  UnsubscribeAll();
  ready_.store(false, std::memory_order_release);
  commands_[0].Send(kCommandA);
  commands_[1].Send(kCommandB);
}

// Nothing is sent here; forgetting the cached values lets the next Light go out even if its value
// is unchanged.
void CStatusLeds::ResetOutput() {
  for (CMidiMessage& led : modeLeds_) led.InvalidateSendCache();
  for (CMidiMessage& led : assignLeds_) led.InvalidateSendCache();
  for (CMidiMessage& led : eqLeds_) led.InvalidateSendCache();
  for (CMidiMessage& led : bankLeds_) led.InvalidateSendCache();
}

void CStatusLeds::Light(CMidiMessage& led, bool lit) {
  if (ready_.load(std::memory_order_acquire)) led.Send(lit ? kLit : 0);
}

uint8_t CStatusLeds::BankPattern(int32_t v) {
  if (v > 62) return 0;
  // Eight bank values share a pattern: 16 to 23 give k = 2, pattern 0x4, bank LED 3. A small
  // negative value such as -8 masks to 248, gives k = 31 and lights none.
  const int32_t k = (v & 0xF8) / 8;
  return k <= 7 ? kBankPatterns[k] : 0;
}

uint8_t CStatusLeds::MasterPattern(int32_t m) {
  if (m > 14) return 0;
  // The patterns repeat after eight outputs: index 9 gives 1, pattern 0x2, bank LED 2, the same as
  // index 1.
  return kBankPatterns[static_cast<uint32_t>(m) & 7u];
}

uint8_t CStatusLeds::EqPattern(int32_t option, int32_t eqType, int32_t b) {
  // With OPTION at 1 the band is ignored: type 2 lights EQ 3, and a type outside 0 to 2 lights
  // none.
  if (option == 1) return eqType >= 0 && eqType <= 2 ? static_cast<uint8_t>(1u << eqType) : 0;
  if (b < 0) return 0;
  // Band 0 lights EQ 4, band 3 lights EQ 1; bands 4..7 light all but the one of band - 4.
  if (b < 4) return static_cast<uint8_t>(1u << (3 - b));
  if (b > 7) return 0xF;
  // Band 5 clears bit 2 and gives 0xB, so EQ 3 alone stays dark.
  return static_cast<uint8_t>(0xF & ~(1u << (7 - b)));
}

void CStatusLeds::ShowBankLeds(uint8_t pattern) {
  for (int i = 0; i < kBankLeds; ++i) Light(bankLeds_[i], (pattern >> i) & 1u);
}

void CStatusLeds::ShowBank() {
  const int32_t v = States().GetStateValue(ShownHostStripKind(States()) != StripKind::kTrack ? STATE_BUS_BANK : STATE_TRACK_BANK);
  ShowBankLeds(BankPattern(v));
}

void CStatusLeds::ShowMaster() { ShowBankLeds(MasterPattern(States().GetStateValue(STATE_MASTER_INDEX))); }

void CStatusLeds::ShowAssign() {
  const int32_t assign = States().GetStateValue(STATE_ENCODER_ASSIGN);
  // All nine are sent each time, which darkens the previous one; a value outside 0 to 8 leaves
  // them all dark.
  for (int k = 0; k < kAssignLeds; ++k) Light(assignLeds_[k], assign == k);
}

void CStatusLeds::ShowEq() {
  const uint8_t pattern = EqPattern(States().GetStateValue(STATE_OPTION), States().GetStateValue(STATE_EQ_TYPE), States().GetStateValue(STATE_EQ_BAND));
  for (int i = 0; i < kEqLeds; ++i) Light(eqLeds_[i], (pattern >> i) & 1u);
}

void CStatusLeds::InitialRefresh() {
  Light(assignLeds_[0], true);
  if (States().GetStateValue(STATE_SHIFT) == 1)
    ShowMaster();
  else
    ShowBank();
  ShowEq();
  Light(modeLeds_[kFlip], States().GetStateValue(STATE_FLIP) == 1);
  Light(modeLeds_[kFine], States().GetStateValue(STATE_FINE) == 1);
}

void CStatusLeds::RefreshTick() {
  // The blink pauses while tracks are shown, or while SHIFT and CTRL are both held, when it would
  // overwrite the master pattern. The counter keeps its place meanwhile.
  if ((States().GetStateValue(STATE_SHIFT) == 1 && States().GetStateValue(STATE_CTRL) == 1) || ShownHostStripKind(States()) != StripKind::kBus) return;
  // The counter runs 0 to 11: refresh 0 draws the bank, refresh 8 darkens it, and refresh 11 sets
  // the counter back to 0. The LEDs are thus lit for eight refreshes and dark for four. The other
  // refreshes send nothing.
  const int32_t c = blinkCounter_.fetch_add(1, std::memory_order_relaxed);
  if (c == 0) {
    ShowBank();
  } else if (c == kBlinkLit) {
    ShowBankLeds(0);
  } else if (c + 1 >= kBlinkPeriod) {
    blinkCounter_.store(0, std::memory_order_relaxed);
  }
}

int32_t CStatusLeds::OnStateChanged(int32_t id, int32_t value) {
  switch (id) {
    case STATE_TRACK_BANK:
      // With both keys held the bank LEDs belong to the master output, so a new track bank must
      // not replace its pattern.
      if (States().GetStateValue(STATE_SHIFT) != 1 || States().GetStateValue(STATE_CTRL) != 1) ShowBank();
      break;
    case STATE_SELECTED_BUS:
      ShowBank();
      break;
    case STATE_MASTER_INDEX:
      ShowMaster();
      break;
    case STATE_EQ_BAND:
    case STATE_OPTION:
    case STATE_EQ_TYPE:
      ShowEq();
      break;
    case STATE_SHIFT:
      Light(modeLeds_[kShift], value == 1);
      break;
    case STATE_CTRL:
      Light(modeLeds_[kCtrl], value == 1);
      // CTRL pressed while SHIFT is held switches the bank LEDs to the master output; any other
      // change of CTRL, including its release, brings the bank back.
      if (States().GetStateValue(STATE_SHIFT) == 1 && value == 1)
        ShowMaster();
      else
        ShowBank();
      break;
    case STATE_ALT:
      Light(modeLeds_[kAlt], value == 1);
      break;
    case STATE_FLIP:
      Light(modeLeds_[kFlip], value == 1);
      break;
    case STATE_FINE:
      Light(modeLeds_[kFine], value == 1);
      break;
    case STATE_ENCODER_ASSIGN:
      ShowAssign();
      break;
    default:
      break;
  }
  return 0;
}
