// Every key of the hardware and the keys a player holds (or latches) while pressing another,
// for tests and benchmarks that play each key under each modifier. Channels are 1..16 as
// printed on the hardware; every key sends 127 when pressed and 0 when released.
#pragma once

#include <cstddef>

#include "sim/hardware_input.h"

namespace HardwareInput {

struct Key {
  const char* name;
  int channel;
  int controller;
};

inline constexpr bool SameKey(const Key& a, const Key& b) {
  return a.channel == b.channel && a.controller == b.controller;
}

// The keys of a strip unit (the main unit's strips and every expansion unit's): mute, solo,
// select and the faders' touch sensors of cells 0..7.
inline constexpr Key kStripKeys[] = {
    {"MUTE-1", 16, 0},    {"MUTE-2", 16, 1},    {"MUTE-3", 16, 2},    {"MUTE-4", 16, 3},    {"MUTE-5", 16, 4},
    {"MUTE-6", 16, 5},    {"MUTE-7", 16, 6},    {"MUTE-8", 16, 7},    {"SOLO-1", 16, 8},    {"SOLO-2", 16, 9},
    {"SOLO-3", 16, 10},   {"SOLO-4", 16, 11},   {"SOLO-5", 16, 12},   {"SOLO-6", 16, 13},   {"SOLO-7", 16, 14},
    {"SOLO-8", 16, 15},   {"SELECT-1", 16, 32}, {"SELECT-2", 16, 33}, {"SELECT-3", 16, 34}, {"SELECT-4", 16, 35},
    {"SELECT-5", 16, 36}, {"SELECT-6", 16, 37}, {"SELECT-7", 16, 38}, {"SELECT-8", 16, 39}, {"TOUCH-1", 16, 112},
    {"TOUCH-2", 16, 113}, {"TOUCH-3", 16, 114}, {"TOUCH-4", 16, 115}, {"TOUCH-5", 16, 116}, {"TOUCH-6", 16, 117},
    {"TOUCH-7", 16, 118}, {"TOUCH-8", 16, 119},
};

// The main unit's keys besides its strips'.
inline constexpr Key kMainUnitKeys[] = {
    // Channel 15: function keys, command keys, modifiers, flip, encoder and send keys.
    {"F1", 15, 1},
    {"F2", 15, 2},
    {"F3", 15, 3},
    {"F4", 15, 4},
    {"F5", 15, 5},
    {"F6", 15, 6},
    {"COMMAND-1", 15, 7},
    {"COMMAND-2", 15, 8},
    {"COMMAND-3", 15, 9},
    {"COMMAND-4", 15, 10},
    {"ALT", 15, 11},
    {"COMMAND-5", 15, 12},
    {"SHIFT", 15, 13},
    {"CTRL", 15, 14},
    {"FLIP", 15, 16},
    {"ENCODER-0", 15, 17},
    {"ENCODER-1", 15, 18},
    {"ENCODER-2", 15, 19},
    {"ENCODER-3", 15, 20},
    {"ENCODER-4", 15, 21},
    {"ENCODER-5", 15, 22},
    {"ENCODER-6", 15, 23},
    {"ENCODER-7", 15, 24},
    {"ENCODER-8", 15, 25},
    // Channel 16: banks, transport, OPTION, keyboard keys, foot switch, arm modes, EQ keys,
    // F7..F10 and the last command keys, FINE, cursor keys, the master fader's touch.
    {"BANK-LEFT", 16, 16},
    {"BANK-RIGHT", 16, 17},
    {"REWIND", 16, 19},
    {"FORWARD", 16, 20},
    {"STOP", 16, 21},
    {"PLAY", 16, 22},
    {"RECORD", 16, 23},
    {"TRANSPORT-24", 16, 24},
    {"TRANSPORT-25", 16, 25},
    {"OPTION", 16, 26},
    {"TRANSPORT-27", 16, 27},
    {"TRANSPORT-28", 16, 28},
    {"KEYBOARD-A", 16, 29},
    {"KEYBOARD-B", 16, 30},
    {"FOOT-SWITCH", 16, 31},
    {"ARM", 16, 41},
    {"EQ-1", 16, 44},
    {"EQ-2", 16, 45},
    {"EQ-3", 16, 46},
    {"EQ-4", 16, 47},
    {"F7", 16, 53},
    {"F8", 16, 54},
    {"F9", 16, 55},
    {"F10", 16, 56},
    {"COMMAND-6", 16, 57},
    {"ARM-ALT", 16, 58},
    {"COMMAND-7", 16, 59},
    {"COMMAND-8", 16, 60},
    {"MASTER-TOUCH", 16, 120},
    {"FINE", 16, 123},
    {"CURSOR-UP", 16, 124},
    {"CURSOR-DOWN", 16, 125},
    {"CURSOR-LEFT", 16, 126},
    {"CURSOR-RIGHT", 16, 127},
};

// What is held while another key is played: up to three keys, either held down (pressed
// before, released after) or latched (one press before switches it on, one after switches it off).
struct Modifier {
  static constexpr std::size_t kMaxKeys = 3;
  const char* name;
  bool latched;
  std::size_t count;
  Key keys[kMaxKeys];

  constexpr bool Uses(const Key& key) const {
    for (std::size_t i = 0; i < count; ++i)
      if (SameKey(keys[i], key)) return true;
    return false;
  }
};

inline constexpr Key kShiftKey{"SHIFT", 15, 13};
inline constexpr Key kCtrlKey{"CTRL", 15, 14};
inline constexpr Key kOptionKey{"OPTION", 16, 26};

// No modifier, every held key and latch of the main unit alone, and the combinations of SHIFT,
// CTRL and OPTION that the unit's keys tell apart.
inline constexpr Modifier kModifiers[] = {
    {"none", false, 0, {}},
    {"SHIFT", false, 1, {kShiftKey}},
    {"CTRL", false, 1, {kCtrlKey}},
    {"ALT", false, 1, {{"ALT", 15, 11}}},
    {"OPTION", false, 1, {kOptionKey}},
    {"ARM", false, 1, {{"ARM", 16, 41}}},
    {"ARM-ALT", false, 1, {{"ARM-ALT", 16, 58}}},
    {"SEND-1", false, 1, {{"ENCODER-1", 15, 18}}},
    {"SEND-2", false, 1, {{"ENCODER-2", 15, 19}}},
    {"SEND-3", false, 1, {{"ENCODER-3", 15, 20}}},
    {"SEND-4", false, 1, {{"ENCODER-4", 15, 21}}},
    {"SEND-5", false, 1, {{"ENCODER-5", 15, 22}}},
    {"SEND-6", false, 1, {{"ENCODER-6", 15, 23}}},
    {"SEND-7", false, 1, {{"ENCODER-7", 15, 24}}},
    {"SEND-8", false, 1, {{"ENCODER-8", 15, 25}}},
    {"FINE", true, 1, {{"FINE", 16, 123}}},
    {"FLIP", true, 1, {{"FLIP", 15, 16}}},
    {"SHIFT+CTRL", false, 2, {kShiftKey, kCtrlKey}},
    {"SHIFT+OPTION", false, 2, {kShiftKey, kOptionKey}},
    {"CTRL+OPTION", false, 2, {kCtrlKey, kOptionKey}},
    {"SHIFT+CTRL+OPTION", false, 3, {kShiftKey, kCtrlKey, kOptionKey}},
};

// Sends, through send(message), what puts the modifier on (Hold) or takes it off (LetGo).
template <typename Send>
void Hold(const Modifier& modifier, Send send) {
  for (std::size_t i = 0; i < modifier.count; ++i) {
    send(Press(modifier.keys[i].channel, modifier.keys[i].controller));
    if (modifier.latched) send(Release(modifier.keys[i].channel, modifier.keys[i].controller));
  }
}
template <typename Send>
void LetGo(const Modifier& modifier, Send send) {
  for (std::size_t i = modifier.count; i-- > 0;) {
    if (modifier.latched) send(Press(modifier.keys[i].channel, modifier.keys[i].controller));
    send(Release(modifier.keys[i].channel, modifier.keys[i].controller));
  }
}

}  // namespace HardwareInput
