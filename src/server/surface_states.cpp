#include "server/surface_states.h"

#include "params/state_ids.h"
#include "params/surface_state.h"

std::vector<std::unique_ptr<CSurfaceState>> CreateSurfaceStates() {
  struct Initial {
    int id;
    int value;
  };
  static constexpr Initial kStates[] = {
      {STATE_STRIP_KIND, 0},    {STATE_TRACK_BANK, 0},   {STATE_SELECTED_TRACK, 0}, {STATE_MASTER_INDEX, 0},
      {STATE_BUS_BANK, 0},      {STATE_SELECTED_BUS, 0}, {STATE_CTRL_SELECT, 8},    {STATE_SHIFT_SELECT, 8},
      {STATE_SHIFT, 0},         {STATE_ALT, 0},          {STATE_CTRL, 0},           {STATE_FLIP, 0},
      {STATE_FINE, 0},          {26, 0},                 {27, 0},                   {28, 0},
      {29, 0},                  {30, 0},                 {31, 0},                   {32, 0},
      {33, 0},                  {STATE_ENCODER_ASSIGN, 1}, {STATE_ARM_HELD, 0},     {STATE_OPTION, 0},
      {STATE_EQ_BAND, 3},       {STATE_EQ_BAND_KEY, 3},  {STATE_ARM_ALT_HELD, 0},   {STATE_EQ_TYPE, 0},
  };
  std::vector<std::unique_ptr<CSurfaceState>> states;
  states.reserve(std::size(kStates));
  for (const Initial& initial : kStates) {
    auto state = std::make_unique<CSurfaceState>(initial.id, initial.value);
    if (initial.id == STATE_STRIP_KIND) state->SetRange(0, 1);
    if (initial.id == STATE_CTRL_SELECT || initial.id == STATE_SHIFT_SELECT) state->SetRange(0, 7);
    states.push_back(std::move(state));
  }
  return states;
}
