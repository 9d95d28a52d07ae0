#include "server/surface_states.h"

#include <iterator>

#include "params/state_ids.h"
#include "params/surface_state.h"

namespace {

constexpr int32_t kBankStep = 8;

struct InitialState {
  int32_t id;
  int32_t value;
  bool bank;
  // The range the unit's MIDI map gives the state; set at creation so that a project loaded
  // before the first Connect keeps its values.
  int32_t rangeMin;
  int32_t rangeMax;
};

// In construction order; destroyed in reverse.
constexpr InitialState kStates[] = {
    {STATE_STRIP_KIND, 0, false, 0, 1},    {STATE_TRACK_BANK, 0, true, 0, 0},
    {STATE_SELECTED_TRACK, 0, true, 0, 0}, {STATE_MASTER_INDEX, 0, true, 0, 0},
    {STATE_BUS_BANK, 0, true, 0, 0},       {STATE_SELECTED_BUS, 0, true, 0, 0},
    {STATE_CTRL_SELECT, 8, false, 0, 7},   {STATE_SHIFT_SELECT, 8, false, 0, 7},
    {STATE_SHIFT, 0, false, 0, 1},         {STATE_ALT, 0, false, 0, 1},
    {STATE_CTRL, 0, false, 0, 1},          {STATE_FLIP, 0, false, 0, 1},
    {STATE_FINE, 0, false, 0, 1},          {STATE_SEND_KEY_1, 0, false, 0, 1},
    {STATE_SEND_KEY_2, 0, false, 0, 1},    {STATE_SEND_KEY_3, 0, false, 0, 1},
    {STATE_SEND_KEY_4, 0, false, 0, 1},    {STATE_SEND_KEY_5, 0, false, 0, 1},
    {STATE_SEND_KEY_6, 0, false, 0, 1},    {STATE_SEND_KEY_7, 0, false, 0, 1},
    {STATE_SEND_KEY_8, 0, false, 0, 1},    {STATE_ENCODER_ASSIGN, 1, false, 0, 8},
    {STATE_ARM_HELD, 0, false, 0, 1},      {STATE_OPTION, 0, false, 0, 1},
    {STATE_EQ_BAND, 3, false, 0, 7},       {STATE_EQ_BAND_KEY, 3, false, 0, 8},
    {STATE_ARM_ALT_HELD, 0, false, 0, 1},  {STATE_EQ_TYPE, 0, false, 0, 2},
};
static_assert(std::size(kStates) == 28, "the hub owns 28 states");

// Held keys are never restored, even by a project loaded before the first Connect: a key held
// while saving would otherwise come back stuck.
constexpr int32_t kMomentaryStates[] = {
    STATE_SHIFT,        STATE_ALT,        STATE_CTRL,       STATE_OPTION,     STATE_ARM_HELD,
    STATE_ARM_ALT_HELD, STATE_SEND_KEY_1, STATE_SEND_KEY_2, STATE_SEND_KEY_3, STATE_SEND_KEY_4,
    STATE_SEND_KEY_5,   STATE_SEND_KEY_6, STATE_SEND_KEY_7, STATE_SEND_KEY_8,
};

}  // namespace

bool IsMomentaryState(int32_t id) {
  for (int32_t momentary : kMomentaryStates)
    if (momentary == id) return true;
  return false;
}

std::vector<std::unique_ptr<CSurfaceState>> CreateSurfaceStates(CStateRegistry& registry, CRefreshListenerSet& refreshes) {
  std::vector<std::unique_ptr<CSurfaceState>> states;
  states.reserve(std::size(kStates));
  try {
    for (const InitialState& initial : kStates) {
      if (initial.bank) {
        states.push_back(std::make_unique<CBankState>(initial.id, kBankStep, initial.value, registry, refreshes));
        continue;
      }
      auto state = std::make_unique<CSurfaceState>(initial.id, initial.value, registry);
      state->SetRange(initial.rangeMin, initial.rangeMax);
      if (IsMomentaryState(initial.id)) state->SetPersistent(0);
      states.push_back(std::move(state));
    }
  } catch (...) {
    // Those already built go in reverse order, as at the hub's destruction.
    while (!states.empty()) states.pop_back();
    throw;
  }
  return states;
}
