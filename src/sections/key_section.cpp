#include "sections/key_section.h"

#include "host/host_access.h"
#include "host/host_operations.h"
#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "midi/surface_protocol.h"
#include "params/state_ids.h"
#include "params/state_registry.h"

namespace {

constexpr int32_t kPress = 127;
constexpr int32_t kLit = 127;
constexpr int32_t kDark = 0;

enum class Action : uint8_t { None, FunctionKey, Command, KeyStroke, KeyboardCommand };

struct KeySpec {
  uint8_t controller;
  uint8_t channel;  // 1..16
  int8_t led;       // index into the LED messages, -1 for none
  Action action;
  DWORD argument;  // function key, command id, virtual key or keyboard command value
};

constexpr int kNoLed = -1;
// LED messages, in member order: the address bytes after the system-exclusive head.
constexpr uint8_t kLedAddresses[CKeySection::kLeds][2] = {
    {0x10, 0x01}, {0x10, 0x02}, {0x10, 0x03}, {0x10, 0x04}, {0x10, 0x05}, {0x10, 0x06}, {0x0E, 0x00},
    {0x0E, 0x01}, {0x0E, 0x02}, {0x0E, 0x03}, {0x10, 0x07}, {0x10, 0x08}, {0x10, 0x09}, {0x10, 0x0A},
    {0x10, 0x0C}, {0x0E, 0x04}, {0x0E, 0x05}, {0x0E, 0x06}, {0x0E, 0x07},
};
// Follows the second arm-mode key's state rather than its presses.
constexpr int kArmAltLed = 16;

// F6 runs this instead of its function key while OPTION is held, leaving its LED alone.
constexpr int kF6 = 5;
constexpr DWORD kOptionF6Command = 215;
constexpr DWORD kShiftArmAltCommand = 284;

// In member order: the order the section registers as listener.
constexpr KeySpec kKeys[CKeySection::kInputs] = {
    {1, 15, 0, Action::FunctionKey, 0},
    {2, 15, 1, Action::FunctionKey, 1},
    {3, 15, 2, Action::FunctionKey, 2},
    {4, 15, 3, Action::FunctionKey, 3},
    {5, 15, 4, Action::FunctionKey, 4},
    {6, 15, 5, Action::FunctionKey, kF6},
    {53, 16, 6, Action::FunctionKey, 6},
    {54, 16, 7, Action::FunctionKey, 7},
    {55, 16, 8, Action::FunctionKey, 8},
    {56, 16, 9, Action::FunctionKey, 9},
    {31, 16, kNoLed, Action::FunctionKey, 10},  // foot switch
    {7, 15, 10, Action::Command, 43},
    {8, 15, 11, Action::Command, 164},
    {9, 15, 12, Action::Command, 42},
    {10, 15, 13, Action::Command, 44},
    {12, 15, 14, Action::Command, 41},
    {126, 16, kNoLed, Action::KeyStroke, VirtualKey::kLeft},
    {127, 16, kNoLed, Action::KeyStroke, VirtualKey::kRight},
    {124, 16, kNoLed, Action::KeyStroke, VirtualKey::kUp},
    {125, 16, kNoLed, Action::KeyStroke, VirtualKey::kDown},
    {57, 16, 15, Action::Command, 285},
    {58, 16, kNoLed, Action::None, 0},  // second arm-mode key: the unit's map binds its state
    {59, 16, 17, Action::Command, 283},
    {60, 16, 18, Action::Command, 267},
    {29, 16, kNoLed, Action::KeyboardCommand, 1},
    {30, 16, kNoLed, Action::KeyboardCommand, 0},
};

// Every control number occurs once, so a key is found by its number alone.
struct KeyIndex {
  int8_t of[128];
  constexpr KeyIndex() : of() {
    for (int8_t& k : of) k = -1;
    for (int k = 0; k < CKeySection::kInputs; ++k) of[kKeys[k].controller] = static_cast<int8_t>(k);
  }
};
constexpr KeyIndex kKeyIndex;

constexpr int32_t kFollowedStates[] = {STATE_SHIFT, STATE_CTRL, STATE_ALT, STATE_ARM_ALT_HELD};

// SHIFT wins over CTRL: layers Normal, Shift, Control.
int FunctionLayer() {
  if (StateValue(STATE_SHIFT) == 1) return 1;
  return StateValue(STATE_CTRL) == 1 ? 2 : 0;
}

}  // namespace

CKeySection::CKeySection(CMidiOwner* owner, FunctionKeyRunner& functionKeys)
    : host_(owner ? owner->Host() : NoHost()), functionKeys_(functionKeys) {
  for (int k = 0; k < kInputs; ++k) {
    auto input = std::make_unique<CMidiMessage>(owner);
    input->SetKind(MessageKind::ControlChange);
    input->channel = static_cast<uint16_t>(kKeys[k].channel - 1);
    input->number = kKeys[k].controller;
    inputs_[static_cast<size_t>(k)] = std::move(input);
  }
  using namespace SurfaceProtocol;
  const BYTE tail[] = {kEndOfExclusive};
  for (int i = 0; i < kLeds; ++i) {
    auto led = std::make_unique<CMidiMessage>(owner);
    led->SetKind(MessageKind::SysEx7);
    const BYTE head[] = {kSysExHead[0], kSysExHead[1],       kSysExHead[2],
                         kSysExHead[3], kLedAddresses[i][0], kLedAddresses[i][1]};
    led->SetSysexHead(head, sizeof head);
    led->SetSysexTail(tail, sizeof tail);
    leds_[static_cast<size_t>(i)] = std::move(led);
  }
}

CKeySection::~CKeySection() {
  UnsubscribeAll();
  ReleaseListeners();
}

void CKeySection::ReleaseListeners() {
  bool removed = false;
  for (auto& input : inputs_) removed = input->RemoveListener(this) == S_OK || removed;
  // A routing pass on another thread may still be delivering a press.
  if (removed)
    if (CMidiOwner* owner = inputs_[0]->Owner()) owner->Router().WaitForPasses();
}

HRESULT CKeySection::SetUp() {
  if (!subscribed_) {
    for (auto& input : inputs_) input->AddListener(this);
    // Each first delivery runs the state's rule.
    for (int32_t id : kFollowedStates) Subscribe(id);
    subscribed_ = true;
    return S_OK;
  }
  for (auto& led : leds_) led->InvalidateSendCache();
  LockGuard change(StateChangeLock());
  for (int32_t id : kFollowedStates) OnStateChanged(id, StateValue(id));
  return S_OK;
}

HRESULT CKeySection::Send(int led, int32_t value) {
  if (led < 0 || led >= kLeds) return S_FALSE;
  return leds_[static_cast<size_t>(led)]->Send(value);
}

HRESULT CKeySection::OnInt(CMidiMessage* message, int32_t value) {
  if (!message) return S_FALSE;
  const int layer = FunctionLayer();
  const int k = message->number < 128 ? kKeyIndex.of[message->number] : -1;
  if (k < 0) return S_FALSE;
  const KeySpec& key = kKeys[k];
  if (value != kPress) {
    Send(key.led, kDark);
    return S_FALSE;
  }
  if (key.action == Action::FunctionKey && key.argument == kF6 && StateValue(STATE_OPTION) == 1)
    return RunHostCommand(host_, kOptionF6Command);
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
    case Action::None:
      break;
  }
  return S_FALSE;
}

int32_t CKeySection::OnStateChanged(int32_t id, int32_t value) {
  const DWORD edge = value == 1 ? KeyAction::kDown : KeyAction::kUp;
  switch (id) {
    case STATE_SHIFT:
      return SendHostKey(host_, VirtualKey::kShift, edge);
    case STATE_CTRL:
      return SendHostKey(host_, VirtualKey::kControl, edge);
    case STATE_ALT:
      return SendHostKey(host_, VirtualKey::kMenu, edge);
    case STATE_ARM_ALT_HELD:
      Send(kArmAltLed, value == 1 ? kLit : kDark);
      // Both edges, press and release alike.
      return StateValue(STATE_SHIFT) == 1 ? RunHostCommand(host_, kShiftArmAltCommand) : S_OK;
    default:
      return S_FALSE;
  }
}
