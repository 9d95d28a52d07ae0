// The controls of the hardware as the browser surface draws and names them: each key, encoder,
// fader and LED with its message, so that the page and the MIDI monitor share one table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com_types.h"
#include "sim/virtual_surface.h"

enum class ControlKind : uint8_t {
  Key,      // 127 on press, 0 on release
  Encoder,  // relative steps in two's complement
  Jog,      // 1 a click forward, 65 a click back
  Fader,    // a 14-bit pair and a touch controller
  Lamp,     // an LED without a key
};

struct Control {
  const char* id;     // stable name for the page: "shift", "play", "mute.3"
  std::string label;  // printed on the hardware
  const char* group;  // where the page puts it
  ControlKind kind;
  int channel;     // 1..16; 0 for a lamp
  int controller;  // for a fader its high half
  bool hasLed;
  LedAddress led;
  bool latches;  // the page holds it down until it is clicked again
  int cell;      // strip 0..7, or -1
};

// The main unit's own controls (strips excluded) and one strip's controls for cell c.
const std::vector<Control>& MainUnitControls();
std::vector<Control> StripControls(int cell);

// What a message from the hardware means, in a few words ("MUTE 3 press", "fader 1 high = 127").
std::string DescribeInput(DWORD message);
// What a message to the hardware means ("LED PLAY on", "line upper \"...\"").
std::string DescribeOutput(const VirtualSurface::Message& message);

// 8-bit text (the host's names, the display's characters below 0x100) as UTF-8, control
// characters as U+FFFD.
std::string Latin1ToUtf8(const std::string& latin1);

// The hardware's address of an LED as the page keys it: "02 05", "09".
std::string LedKey(const LedAddress& address);
