// Messages the hardware sends, for tests that play the surface by hand: packed short messages
// ready for MidiInShortMsg. Channels are 1..16 as printed on the hardware.
#pragma once

#include <array>

#include "platform/com_types.h"

namespace HardwareInput {

constexpr DWORD ControlChange(int channel, int controller, int value) {
  return static_cast<DWORD>(0xB0 | ((channel - 1) & 0x0F)) | static_cast<DWORD>(controller & 0x7F) << 8 |
         static_cast<DWORD>(value & 0x7F) << 16;
}
constexpr DWORD Press(int channel, int controller) { return ControlChange(channel, controller, 127); }
constexpr DWORD Release(int channel, int controller) { return ControlChange(channel, controller, 0); }

// Strip faders send their high half on 64 + f and the low half on 80 + f; strip 0 uses f = 15.
constexpr int FaderHighController(int cell) { return 64 + (cell == 0 ? 15 : cell); }
constexpr int FaderLowController(int cell) { return FaderHighController(cell) + 16; }

// A fader move of cell 0..7 to 0..16383, high half first.
constexpr std::array<DWORD, 2> FaderMove(int cell, int value) {
  return {ControlChange(16, FaderHighController(cell), value >> 7), ControlChange(16, FaderLowController(cell), value)};
}
constexpr std::array<DWORD, 2> MasterFaderMove(int value) {
  return {ControlChange(16, 75, value >> 7), ControlChange(16, 91, value)};
}
constexpr DWORD FaderTouch(int cell, bool touched) { return ControlChange(16, 112 + cell, touched ? 127 : 0); }
constexpr DWORD MasterFaderTouch(bool touched) { return ControlChange(16, 120, touched ? 127 : 0); }

// A knob turn by `steps` detents, in the two's-complement form the knobs send (-64..63).
constexpr DWORD KnobTurn(int cell, int steps) { return ControlChange(16, 104 + cell, steps & 0x7F); }

constexpr DWORD MutePress(int cell) { return Press(16, cell); }
constexpr DWORD SoloPress(int cell) { return Press(16, 8 + cell); }
constexpr DWORD SelectPress(int cell) { return Press(16, 32 + cell); }

}  // namespace HardwareInput
