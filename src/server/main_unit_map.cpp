/*
 * Binds the main unit's keys to the shared surface states. The constructor gives every message its
 * control; AddStateActions then registers messages with the states as actions, each with a raw
 * value to match, an amount to set or add, and conditions on other states. AddCommandButtons
 * registers three transport messages with a separate map of host commands. The destructor removes
 * the state actions by owner while the messages still exist; the owner of the button map clears it
 * before this object goes.
 */
#include "server/main_unit_map.h"

#include <initializer_list>
#include <utility>

#include "host/host_numbers.h"
#include "midi/midi_message.h"
#include "midi/surface_protocol.h"
#include "params/state_ids.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "sections/command_button_map.h"
#include "server/surface_hub.h"
#include "server/surface_states.h"

namespace {

constexpr int32_t kPress = 127;
constexpr int32_t kRelease = 0;
// STATE_EQ_BAND_KEY while no EQ key is held.
constexpr int32_t kNoBandKey = 8;

using Conditions = std::initializer_list<std::pair<int32_t, int32_t>>;

// States whose actions this map adds, in the order the actions are removed.
constexpr int32_t kMappedStates[] = {
    STATE_ALT,        STATE_SHIFT,          STATE_CTRL,         STATE_OPTION,      STATE_FLIP,
    STATE_ARM_HELD,   STATE_ARM_ALT_HELD,   STATE_FINE,         STATE_SEND_KEY_1,  STATE_SEND_KEY_2,
    STATE_SEND_KEY_3, STATE_SEND_KEY_4,     STATE_SEND_KEY_5,   STATE_SEND_KEY_6,  STATE_SEND_KEY_7,
    STATE_SEND_KEY_8, STATE_ENCODER_ASSIGN, STATE_EQ_BAND,      STATE_EQ_BAND_KEY, STATE_EQ_TYPE,
    STATE_TRACK_BANK, STATE_SELECTED_TRACK, STATE_MASTER_INDEX, STATE_BUS_BANK,    STATE_SELECTED_BUS,
    STATE_STRIP_KIND,
};

// Adds one action with its conditions.
HRESULT Act(CSurfaceState* state, CMidiMessage& message, int32_t raw, int32_t amount, bool absolute,
            Conditions conditions = {}) {
  // The lookup may find no state; failing here spares the callers a null test and ends the setup.
  if (!state) return E_UNEXPECTED;
  return state->AddAction(&message, raw, amount, absolute, conditions);
}

// Holds the state at 1 from press to release. Neither action has conditions, so a modifier changed
// while the key is down cannot keep the release from setting 0.
HRESULT Momentary(CSurfaceState* state, CMidiMessage& message) {
  KX_RETURN_IF_FAILED(Act(state, message, kPress, 1, true));
  return Act(state, message, kRelease, 0, true);
}

// Flips the state on a press and has no action for the release. The conditions test the state's
// own value: at 0 a press sets 1, at 1 it sets 0.
HRESULT Toggle(CSurfaceState* state, CMidiMessage& message) {
  const int32_t id = state ? state->Id() : 0;
  KX_RETURN_IF_FAILED(Act(state, message, kPress, 1, true, {{id, 0}}));
  return Act(state, message, kPress, 0, true, {{id, 1}});
}

}  // namespace

CMainUnitMap::CMainUnitMap(CMidiOwner& owner, CSurfaceHub& hub) : owner_(owner), hub_(hub), messages_(&owner) {
  using namespace SurfaceProtocol;
  SetControl(messages_[kAlt], kAltKey);
  SetControl(messages_[kShift], kShiftKey);
  SetControl(messages_[kCtrl], kCtrlKey);
  SetControl(messages_[kFlip], kFlipKey);
  for (int k = 0; k < 9; ++k) SetControl(messages_[kEncoder0 + k], EncoderKey(k));
  SetControl(messages_[kOption], kOptionKey);
  SetControl(messages_[kArm], kArmKey);
  SetControl(messages_[kArmAlt], kSecondArmKey);
  SetControl(messages_[kFine], kFineKey);
  for (int e = 0; e < 4; ++e) SetControl(messages_[kEq0 + e], EqKey(e));
  SetControl(messages_[kBankLeft], kBankLeftKey);
  SetControl(messages_[kBankRight], kBankRightKey);
  // This order is the index TransportMessage takes and must match TransportKey in
  // main_unit_transport.cpp: entry 6 is CC 25, entry 7 is CC 27.
  constexpr Control kTransportControls[] = {kRewindKey, kFastForwardKey, kStopKey, kPlayKey, kRecordKey,
                                            kKey24,     kKey25,          kKey27,   kKey28,   kJogWheel};
  for (int t = 0; t < 10; ++t) SetControl(messages_[kTransport0 + t], kTransportControls[t]);
}

CMainUnitMap::~CMainUnitMap() {
  if (!actionsAdded_) return;
  CSurfaceHub* hub = &hub_;
  // The keys this unit holds are let go of, as their release would.
  for (int32_t id : kMappedStates)
    if (CSurfaceState* state = hub->FindState(id); state && IsMomentaryState(id)) state->ReleaseHeldBy(&owner_, kRelease);
  // The band key rests at 8, not 0: 0 is what the last EQ key (e = 3) sets while held.
  if (CSurfaceState* bandKey = hub->FindState(STATE_EQ_BAND_KEY)) bandKey->ReleaseHeldBy(&owner_, kNoBandKey);
  // Another main unit's actions on the same states stay.
  for (int32_t id : kMappedStates)
    if (CSurfaceState* state = hub->FindState(id)) state->RemoveActionsOf(&owner_);
}

HRESULT CMainUnitMap::AddStateActions() {
  if (actionsAdded_) return S_OK;
  CSurfaceHub* hub = &hub_;
  // Set before the first action is added, so that the destructor also cleans up after a setup that
  // failed halfway.
  actionsAdded_ = true;
  auto state = [hub](int32_t id) { return hub->FindState(id); };
  const int32_t S = STATE_SHIFT, C = STATE_CTRL, O = STATE_OPTION, K = STATE_STRIP_KIND, B = STATE_EQ_BAND;

  KX_RETURN_IF_FAILED(Momentary(state(STATE_ALT), messages_[kAlt]));
  KX_RETURN_IF_FAILED(Momentary(state(STATE_SHIFT), messages_[kShift]));
  KX_RETURN_IF_FAILED(Momentary(state(STATE_CTRL), messages_[kCtrl]));
  KX_RETURN_IF_FAILED(Momentary(state(STATE_OPTION), messages_[kOption]));
  KX_RETURN_IF_FAILED(Toggle(state(STATE_FLIP), messages_[kFlip]));
  KX_RETURN_IF_FAILED(Momentary(state(STATE_ARM_HELD), messages_[kArm]));
  KX_RETURN_IF_FAILED(Momentary(state(STATE_ARM_ALT_HELD), messages_[kArmAlt]));
  KX_RETURN_IF_FAILED(Toggle(state(STATE_FINE), messages_[kFine]));
  // Relies on the eight send key ids being consecutive. Encoder key 0 is left out: k = 0 takes
  // message kEncoder0 + 1.
  for (int k = 0; k < 8; ++k)
    KX_RETURN_IF_FAILED(Momentary(state(STATE_SEND_KEY_1 + k), messages_[kEncoder0 + 1 + k]));
  // No release action, so the assignment stays after the key comes up. Encoder key 3 thus sets
  // assignment 3 and also holds STATE_SEND_KEY_3.
  for (int k = 0; k < 9; ++k)
    KX_RETURN_IF_FAILED(Act(state(STATE_ENCODER_ASSIGN), messages_[kEncoder0 + k], kPress, k, true));

  // Each EQ key alternates between two bands; held, it names its band key; OPTION picks the type.
  for (int e = 0; e < 4; ++e)
    KX_RETURN_IF_FAILED(Act(state(STATE_EQ_BAND_KEY), messages_[kEq0 + e], kPress, 3 - e, true));
  for (int e = 0; e < 4; ++e)
    KX_RETURN_IF_FAILED(Act(state(STATE_EQ_BAND_KEY), messages_[kEq0 + e], kRelease, kNoBandKey, true));
  // Key e = 0 goes from band 3 to 7, and from any other band to 3 through the next loop. At band 3
  // the conditions of both loops hold, so the alternation depends on this more specific action
  // coming first.
  for (int e = 0; e < 4; ++e)
    KX_RETURN_IF_FAILED(
        Act(state(STATE_EQ_BAND), messages_[kEq0 + e], kPress, 7 - e, true, {{B, 3 - e}, {O, 0}, {C, 0}, {S, 0}}));
  for (int e = 0; e < 4; ++e)
    KX_RETURN_IF_FAILED(Act(state(STATE_EQ_BAND), messages_[kEq0 + e], kPress, 3 - e, true, {{O, 0}, {C, 0}, {S, 0}}));
  // Only three keys pick a type, 0 to 2. The band actions require OPTION off, so picking a type
  // leaves the band alone.
  for (int e = 0; e < 3; ++e)
    KX_RETURN_IF_FAILED(Act(state(STATE_EQ_TYPE), messages_[kEq0 + e], kPress, e, true, {{O, 1}}));

  // Banks move by 8, by 1 with SHIFT; SHIFT+CTRL moves the master, OPTION switches tracks and buses.
  CMidiMessage& left = messages_[kBankLeft];
  CMidiMessage& right = messages_[kBankRight];
  for (const auto& [id, kind] :
       {std::pair<int32_t, int32_t>{STATE_TRACK_BANK, kShowsTracks}, {STATE_BUS_BANK, kShowsBuses}}) {
    // The amounts are relative, and the strip kind lets only the bank on show move, so the other
    // keeps its place. SHIFT is 0 for steps of 8 and 1 for steps of 1, so one press never matches
    // both.
    KX_RETURN_IF_FAILED(Act(state(id), left, kPress, -8, false, {{S, 0}, {C, 0}, {O, 0}, {K, kind}}));
    KX_RETURN_IF_FAILED(Act(state(id), right, kPress, 8, false, {{S, 0}, {C, 0}, {O, 0}, {K, kind}}));
    KX_RETURN_IF_FAILED(Act(state(id), left, kPress, -1, false, {{S, 1}, {C, 0}, {O, 0}, {K, kind}}));
    KX_RETURN_IF_FAILED(Act(state(id), right, kPress, 1, false, {{S, 1}, {C, 0}, {O, 0}, {K, kind}}));
  }
  // The bank actions require CTRL off, so these presses move no bank. CTRL alone matches nothing
  // on the bank keys.
  KX_RETURN_IF_FAILED(Act(state(STATE_MASTER_INDEX), left, kPress, -1, false, {{C, 1}, {S, 1}, {O, 0}}));
  KX_RETURN_IF_FAILED(Act(state(STATE_MASTER_INDEX), right, kPress, 1, false, {{C, 1}, {S, 1}, {O, 0}}));
  KX_RETURN_IF_FAILED(Act(state(STATE_STRIP_KIND), left, kPress, -1, false, {{O, 1}, {S, 0}, {C, 0}}));
  KX_RETURN_IF_FAILED(Act(state(STATE_STRIP_KIND), right, kPress, 1, false, {{O, 1}, {S, 0}, {C, 0}}));

  // Which states are saved is the hub's to say, when it makes them (the held keys are not).
  for (int32_t id : std::initializer_list<int32_t>{STATE_TRACK_BANK, STATE_BUS_BANK})
    if (auto* bank = dynamic_cast<CBankState*>(state(id))) bank->SetAligned(1);
  return S_OK;
}

HRESULT CMainUnitMap::AddCommandButtons(CCommandButtonMap& buttons) {
  if (!buttons.IsEmpty()) return S_OK;
  const int32_t S = STATE_SHIFT, C = STATE_CTRL, O = STATE_OPTION;
  // Transport messages 5, 7 and 8 are CC 24, 27 and 28; the transport acts on them as well.
  CMidiMessage& key24 = TransportMessage(5);
  CMidiMessage& key27 = TransportMessage(7);
  CMidiMessage& key28 = TransportMessage(8);
  // These conditions must stay disjoint from those in BindTransportKeys, or one press would do
  // both. CC 24 runs its command with CTRL and its transport slot with no modifier; CC 27 and 28
  // run commands plain or with OPTION alone, and their transport slots need OPTION with SHIFT,
  // CTRL or both.
  KX_RETURN_IF_FAILED(buttons.AddCommand(&key24, kPress, CommandId::kCtrlKey24, {{S, 0}, {C, 1}, {O, 0}}));
  KX_RETURN_IF_FAILED(buttons.AddCommand(&key27, kPress, CommandId::kKey27, {{S, 0}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(buttons.AddCommand(&key28, kPress, CommandId::kKey28, {{S, 0}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(buttons.AddCommand(&key27, kPress, CommandId::kOptionKey27, {{S, 0}, {C, 0}, {O, 1}}));
  return buttons.AddCommand(&key28, kPress, CommandId::kOptionKey28, {{S, 0}, {C, 0}, {O, 1}});
}
