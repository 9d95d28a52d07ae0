/*
 * Turns key presses into function keys, host commands, keystrokes or keyboard commands, and lights
 * the keys' LEDs. kKeys holds one row per input message, and kKeyIndex, built from it at compile
 * time, leads OnInt from a control number to its row. Modifier states take a second path:
 * OnStateChanged passes their edges to the host as Shift, Control and Alt keys. The first SetUp
 * joins the messages and states; later calls send the followed states again.
 */
#include "sections/key_section.h"

#include <iterator>

#include "host/host_access.h"
#include "host/host_numbers.h"
#include "host/host_operations.h"
#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/control_owner.h"
#include "midi/surface_protocol.h"
#include "params/state_ids.h"
#include "params/state_registry.h"

namespace {

using namespace SurfaceProtocol;

// Only this value is a press; OnInt treats any other as a release.
constexpr int32_t kPress = 127;
constexpr int32_t kLit = 127;
constexpr int32_t kDark = 0;

enum class Action : uint8_t { None, FunctionKey, Command, KeyStroke, KeyboardCommand };

// What argument means depends on action, so it must not be read without checking action first.
struct KeySpec {
  Control control;
  int8_t led;  // index into the LED messages, -1 for none
  Action action;
  DWORD argument;  // function key, command id, virtual key or keyboard command value
};

// Send() ignores this, as it does any index outside the LED messages, so callers need not test for
// it.
constexpr int kNoLed = -1;
// LED messages, in member order.
constexpr LedAddress kLedAddresses[CKeySection::kLeds] = {
    kFunctionKeyLeds[0], kFunctionKeyLeds[1], kFunctionKeyLeds[2], kFunctionKeyLeds[3], kFunctionKeyLeds[4],
    kFunctionKeyLeds[5], kFunctionKeyLeds[6], kFunctionKeyLeds[7], kFunctionKeyLeds[8], kFunctionKeyLeds[9],
    kCommandKeyLeds[0],  kCommandKeyLeds[1],  kCommandKeyLeds[2],  kCommandKeyLeds[3],  kCommandKeyLeds[4],
    kCommandKeyLeds[5],  kSecondArmKeyLed,    kCommandKeyLeds[6],  kCommandKeyLeds[7],
};
// Follows the second arm-mode key's state rather than its presses.
constexpr int kArmAltLed = 16;

// F6 runs this instead of its function key while OPTION is held, leaving its LED alone.
constexpr int kF6 = 5;

// In member order: the order the section registers as listener.
constexpr KeySpec kKeys[CKeySection::kInputs] = {
    {kFunctionKeys[0], 0, Action::FunctionKey, 0},
    {kFunctionKeys[1], 1, Action::FunctionKey, 1},
    {kFunctionKeys[2], 2, Action::FunctionKey, 2},
    {kFunctionKeys[3], 3, Action::FunctionKey, 3},
    {kFunctionKeys[4], 4, Action::FunctionKey, 4},
    {kFunctionKeys[5], 5, Action::FunctionKey, kF6},
    {kFunctionKeys[6], 6, Action::FunctionKey, 6},
    {kFunctionKeys[7], 7, Action::FunctionKey, 7},
    {kFunctionKeys[8], 8, Action::FunctionKey, 8},
    {kFunctionKeys[9], 9, Action::FunctionKey, 9},
    {kFunctionKeys[10], kNoLed, Action::FunctionKey, 10},  // foot switch
    {kCommandKeys[0], 10, Action::Command, CommandId::kCommandKey1},
    {kCommandKeys[1], 11, Action::Command, CommandId::kCommandKey2},
    {kCommandKeys[2], 12, Action::Command, CommandId::kCommandKey3},
    {kCommandKeys[3], 13, Action::Command, CommandId::kCommandKey4},
    {kCommandKeys[4], 14, Action::Command, CommandId::kCommandKey5},
    {kCursorLeftKey, kNoLed, Action::KeyStroke, VirtualKey::kLeft},
    {kCursorRightKey, kNoLed, Action::KeyStroke, VirtualKey::kRight},
    {kCursorUpKey, kNoLed, Action::KeyStroke, VirtualKey::kUp},
    {kCursorDownKey, kNoLed, Action::KeyStroke, VirtualKey::kDown},
    {kCommandKeys[5], 15, Action::Command, CommandId::kCommandKey6},
    {kSecondArmKey, kNoLed, Action::None, 0},  // the unit's map binds its state
    {kCommandKeys[6], 17, Action::Command, CommandId::kCommandKey7},
    {kCommandKeys[7], 18, Action::Command, CommandId::kCommandKey8},
    {kKeyboardKeyA, kNoLed, Action::KeyboardCommand, 1},
    {kKeyboardKeyB, kNoLed, Action::KeyboardCommand, 0},
};

// Every control number occurs once, so a key is found by its number alone.
struct KeyIndex {
  int8_t of[128];
  constexpr KeyIndex() : of() {
    // Zero would mean the first key, so unused numbers are set to -1 before the table is entered.
    // A controller number above 127 in kKeys would not compile, being an out-of-range write in a
    // constant expression.
    for (int8_t& k : of) k = -1;
    for (int k = 0; k < CKeySection::kInputs; ++k) of[kKeys[k].control.controller] = static_cast<int8_t>(k);
  }
};
constexpr KeyIndex kKeyIndex;

// STATE_OPTION is not followed, as it is read only at the moment F6 is pressed.
constexpr int32_t kFollowedStates[] = {STATE_SHIFT, STATE_CTRL, STATE_ALT, STATE_ARM_ALT_HELD};

// SHIFT wins over CTRL: layers Normal, Shift, Control.
int FunctionLayer(CStateRegistry& states) {
  // With both held the result is layer 1; Control's layer 2 needs SHIFT to be off.
  if (states.GetStateValue(STATE_SHIFT) == 1) return 1;
  return states.GetStateValue(STATE_CTRL) == 1 ? 2 : 0;
}

}  // namespace

CKeySection::CKeySection(CControlOwner* owner, FunctionKeyRunner& functionKeys)
    : CIntListener(owner->Refreshes().Order()),
      CStateObserver(owner->States()),
      host_(owner->Host()),
      functionKeys_(functionKeys),
      inputs_(owner),
      leds_(owner) {
  // Row k configures input k, so the order of kKeys is also the order of the messages.
  for (int k = 0; k < kInputs; ++k) SetControl(inputs_[static_cast<size_t>(k)], kKeys[k].control);
  for (int i = 0; i < kLeds; ++i) SetLed(leds_[static_cast<size_t>(i)], kLedAddresses[i]);
}

CKeySection::~CKeySection() {
  // Both sources of calls, states and messages, are left before the members they use are
  // destroyed.
  UnsubscribeAll();
  ReleaseListeners();
}

void CKeySection::ReleaseListeners() {
  bool removed = false;
  // RemoveListener stands left of the ||, so it runs for every input; the other way round, the
  // loop would stop removing after the first success.
  for (CMidiMessage& input : inputs_) removed = input.RemoveListener(this) == S_OK || removed;
  // A routing pass on another thread may still be delivering a press.
  if (removed)
    if (CMidiOwner* owner = inputs_[0].Owner()) owner->Router().WaitForPasses();
}

HRESULT CKeySection::SetUp() {
  // Only the first call joins anything, so a repeated one does not register the section twice.
  if (!subscribed_) {
    for (CMidiMessage& input : inputs_) input.AddListener(this);
    // Each first delivery runs the state's rule.
    ReserveSubscriptions(std::size(kFollowedStates));
    for (int32_t id : kFollowedStates) Subscribe(id);
    subscribed_ = true;
    return S_OK;
  }
  // Forgets what was last sent, so that an LED is sent again even if its value has not changed.
  for (CMidiMessage& led : leds_) led.InvalidateSendCache();
  // Keeps the states from changing between reading a value and acting on it; otherwise an old
  // modifier edge could reach the host after a newer one.
  LockGuard change(States().ChangeLock());
  // Runs the same rule as a real change, so a modifier that is not held sends its key-up again.
  for (int32_t id : kFollowedStates) OnStateChanged(id, States().GetStateValue(id));
  return S_OK;
}

HRESULT CKeySection::Send(int led, int32_t value) {
  if (led < 0 || led >= kLeds) return S_FALSE;
  return leds_[static_cast<size_t>(led)].Send(value);
}

HRESULT CKeySection::OnInt(CMidiMessage* message, int32_t value) {
  if (!message) return S_FALSE;
  // The layer is taken when the key arrives, so a modifier pressed later does not affect it.
  const int layer = FunctionLayer(States());
  // The bound check comes before the lookup because the index has 128 places. A number without a
  // row gives -1 and is left alone.
  const int k = message->number < 128 ? kKeyIndex.of[message->number] : -1;
  if (k < 0) return S_FALSE;
  const KeySpec& key = kKeys[k];
  // A release only darkens the key's LED; no action runs on it.
  if (value != kPress) {
    Send(key.led, kDark);
    return S_FALSE;
  }
  // The action is tested as well as the number, because 5 could be an argument of another kind of
  // action. This returns before the LED is lit.
  if (key.action == Action::FunctionKey && key.argument == kF6 && States().GetStateValue(STATE_OPTION) == 1)
    return RunHostCommand(host_, CommandId::kOptionF6);
  // The LED answers the press whatever the host makes of it.
  Send(key.led, kLit);
  switch (key.action) {
    case Action::FunctionKey:
      return functionKeys_.ExecuteFunctionKey(static_cast<int>(key.argument), layer);
    case Action::Command:
      return RunHostCommand(host_, key.argument);
    case Action::KeyStroke:
      return SendHostKey(host_, key.argument, KeyAction::kStroke);
    case Action::KeyboardCommand:
      return RunKeyboardCommand(host_, key.argument);
    // The second arm-mode key does nothing here; its work is done in OnStateChanged through
    // STATE_ARM_ALT_HELD.
    case Action::None:
      break;
  }
  return S_FALSE;
}

int32_t CKeySection::OnStateChanged(int32_t id, int32_t value) {
  // Any value other than 1 counts as released.
  const DWORD edge = value == 1 ? KeyAction::kDown : KeyAction::kUp;
  switch (id) {
    case STATE_SHIFT:
      // Down and up are sent separately, so the host sees the modifier held for as long as the
      // state is 1.
      return SendHostKey(host_, VirtualKey::kShift, edge);
    case STATE_CTRL:
      return SendHostKey(host_, VirtualKey::kControl, edge);
    case STATE_ALT:
      return SendHostKey(host_, VirtualKey::kMenu, edge);
    case STATE_ARM_ALT_HELD:
      Send(kArmAltLed, value == 1 ? kLit : kDark);
      // Both edges, press and release alike.
      return States().GetStateValue(STATE_SHIFT) == 1 ? RunHostCommand(host_, CommandId::kShiftSecondArmKey) : S_OK;
    default:
      return S_FALSE;
  }
}
