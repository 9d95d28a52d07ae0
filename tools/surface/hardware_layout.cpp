/*
 * Holds the table of the hardware's keys, encoders, faders and LEDs and uses it to put raw MIDI
 * messages into words. BuildMainUnit fills the fixed part once, behind MainUnitControls, while
 * StripControls makes one strip's six entries on each call. DescribeInput recognises strip and
 * fader messages by arithmetic on the controller number and looks up the rest in the main table.
 * DescribeOutput reuses DescribeInput for motor positions and finds LEDs by address in both
 * tables. The strips' controller ranges therefore stand in StripControls and in DescribeInput, and
 * must change together.
 */
#include "tools/surface/hardware_layout.h"

#include <cstdio>

#include "sim/hardware_input.h"

namespace {

// Control is filled by position, here and in the other braced lists, so a field inserted in the
// struct shifts every one of them.
Control Key(const char* id, std::string label, const char* group, int channel, int controller) {
  return {id, std::move(label), group, ControlKind::Key, channel, controller, false, {}, false, -1};
}

Control LitKey(const char* id, std::string label, const char* group, int channel, int controller, LedAddress led) {
  return {id, std::move(label), group, ControlKind::Key, channel, controller, true, led, false, -1};
}

// The only helper that sets latches. FLIP shares the group but is built with LitKey, so the page
// does not hold it down.
Control Modifier(const char* id, std::string label, int channel, int controller, bool hasLed, LedAddress led) {
  return {id, std::move(label), "modifiers", ControlKind::Key, channel, controller, hasLed, led, true, -1};
}

// Channel and controller are 0 because a lamp sends nothing; FindInput skips this kind.
Control Lamp(const char* id, std::string label, const char* group, LedAddress led) {
  return {id, std::move(label), group, ControlKind::Lamp, 0, 0, true, led, false, -1};
}

std::vector<Control> BuildMainUnit() {
  std::vector<Control> controls;
  // Modifiers, held as the hardware holds them.
  controls.push_back(Modifier("shift", "SHIFT", 15, 13, true, Leds::kShift));
  controls.push_back(Modifier("ctrl", "CTRL", 15, 14, true, Leds::kCtrl));
  controls.push_back(Modifier("alt", "ALT", 15, 11, true, Leds::kAlt));
  controls.push_back(Modifier("option", "OPTION", 16, 26, false, {}));
  controls.push_back(Modifier("fine", "FINE", 16, 123, true, Leds::kFine));
  controls.push_back(LitKey("flip", "FLIP", "modifiers", 15, 16, Leds::kFlip));
  // Control::id is a bare pointer, so ids come from literals with static lifetime; the text of a
  // temporary std::string would dangle.
  static const char* const kAssignIds[] = {"assign.0", "assign.1", "assign.2", "assign.3", "assign.4",
                                           "assign.5", "assign.6", "assign.7", "assign.8"};
  // PAN is controller 17 and SEND 1 to SEND 8 follow as 18 to 25, all on channel 15.
  for (int k = 0; k <= 8; ++k)
    controls.push_back(
        LitKey(kAssignIds[k], k == 0 ? "PAN" : "SEND " + std::to_string(k), "assign", 15, 17 + k, Leds::Assign(k)));
  static const char* const kEqKeyIds[] = {"eqkey.1", "eqkey.2", "eqkey.3", "eqkey.4"};
  for (int e = 0; e < 4; ++e)
    controls.push_back(LitKey(kEqKeyIds[e], "BAND " + std::to_string(e + 1), "eq", 16, 44 + e, Leds::Eq(e + 1)));
  static const char* const kEqEncoderIds[] = {"eqenc.1", "eqenc.2", "eqenc.3"};
  for (int e = 0; e < 3; ++e)
    controls.push_back({kEqEncoderIds[e], "EQ " + std::to_string(e + 1), "eq", ControlKind::Encoder, 16, 72 + e, false,
                        {}, false, -1});
  controls.push_back(Key("bank.left", "BANK <", "bank", 16, 16));
  controls.push_back(Key("bank.right", "BANK >", "bank", 16, 17));
  static const char* const kBankLampIds[] = {"banklamp.1", "banklamp.2", "banklamp.3", "banklamp.4"};
  for (int i = 1; i <= 4; ++i) controls.push_back(Lamp(kBankLampIds[i - 1], std::to_string(i), "bank", Leds::Bank(i)));
  static const char* const kFunctionIds[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"};
  for (int k = 0; k < 6; ++k)
    controls.push_back(LitKey(kFunctionIds[k], "F" + std::to_string(k + 1), "function", 15, 1 + k,
                              LedAddress::Two(0x10, static_cast<uint8_t>(1 + k))));
  // The function keys change channel and LED group after F6: F7 (k = 6) is channel 16, controller
  // 53, LED 0E 00, and F10 is controller 56, LED 0E 03.
  for (int k = 6; k < 10; ++k)
    controls.push_back(LitKey(kFunctionIds[k], "F" + std::to_string(k + 1), "function", 16, 53 + k - 6,
                              LedAddress::Two(0x0E, static_cast<uint8_t>(k - 6))));
  controls.push_back(Key("foot", "FOOT", "function", 16, 31));
  // On channel 15 the LED index equals the controller; on channel 16 it is the controller less 53,
  // so 57 gives 04. Controller 58 is left out here because ARM 2 below takes it, with index 05.
  const struct {
    const char* id;
    int channel;
    int controller;
    uint8_t ledGroup;
    uint8_t ledIndex;
  } commandKeys[] = {{"cmd.1", 15, 7, 0x10, 0x07},  {"cmd.2", 15, 8, 0x10, 0x08},  {"cmd.3", 15, 9, 0x10, 0x09},
                     {"cmd.4", 15, 10, 0x10, 0x0A}, {"cmd.5", 15, 12, 0x10, 0x0C}, {"cmd.6", 16, 57, 0x0E, 0x04},
                     {"cmd.7", 16, 59, 0x0E, 0x06}, {"cmd.8", 16, 60, 0x0E, 0x07}};
  int number = 1;
  for (const auto& key : commandKeys)
    controls.push_back(LitKey(key.id, "CMD " + std::to_string(number++), "command", key.channel, key.controller,
                              LedAddress::Two(key.ledGroup, key.ledIndex)));
  controls.push_back(Key("kbd.a", "KEY A", "command", 16, 29));
  controls.push_back(Key("kbd.b", "KEY B", "command", 16, 30));
  controls.push_back(Key("arm", "ARM", "command", 16, 41));
  controls.push_back(LitKey("arm.alt", "ARM 2", "command", 16, 58, LedAddress::Two(0x0E, 0x05)));
  controls.push_back(Key("cursor.up", "UP", "cursor", 16, 124));
  controls.push_back(Key("cursor.left", "LEFT", "cursor", 16, 126));
  controls.push_back(Key("cursor.right", "RIGHT", "cursor", 16, 127));
  controls.push_back(Key("cursor.down", "DOWN", "cursor", 16, 125));
  // Before :: the compiler looks only for types and namespaces, so Lamp::Rewind names the
  // enumerator's type although a function Lamp is declared above.
  controls.push_back(LitKey("rewind", "REW", "transport", 16, 19, Leds::TransportLamp(Lamp::Rewind)));
  controls.push_back(LitKey("forward", "FF", "transport", 16, 20, Leds::TransportLamp(Lamp::FastForward)));
  controls.push_back(LitKey("stop", "STOP", "transport", 16, 21, Leds::TransportLamp(Lamp::Stop)));
  controls.push_back(LitKey("play", "PLAY", "transport", 16, 22, Leds::TransportLamp(Lamp::Play)));
  controls.push_back(LitKey("record", "REC", "transport", 16, 23, Leds::TransportLamp(Lamp::Record)));
  controls.push_back(Key("transport.24", "T 24", "transport", 16, 24));
  controls.push_back(Key("transport.25", "T 25", "transport", 16, 25));
  controls.push_back(Key("transport.27", "T 27", "transport", 16, 27));
  controls.push_back(Key("transport.28", "T 28", "transport", 16, 28));
  controls.push_back({"jog", "JOG", "transport", ControlKind::Jog, 16, 96, false, {}, false, -1});
  controls.push_back({"master", "MASTER", "master", ControlKind::Fader, 16, 75, false, {}, false, -1});
  return controls;
}

// The strips' controls carry their cell; the ids are built once.
const char* StripId(const char* what, int cell) {
  // The vector is not changed after this initialiser, so the c_str() pointers handed out stay
  // valid until the program ends.
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> all;
    for (const char* name : {"fader", "knob", "mute", "solo", "select", "record"})
      for (int c = 0; c < 8; ++c) all.push_back(std::string(name) + "." + std::to_string(c));
    return all;
  }();
  // Must keep the order of the list above, since n * 8 + cell indexes it: "solo" in cell 2 is 3 *
  // 8 + 2 = 26, "solo.2". The cell must be 0..7, or the index lands on another name or past the
  // end.
  static const char* const kNames[] = {"fader", "knob", "mute", "solo", "select", "record"};
  for (size_t n = 0; n < 6; ++n)
    if (std::string(kNames[n]) == what) return ids[n * 8 + static_cast<size_t>(cell)].c_str();
  return "";
}

// Searches the main unit only; strip messages have to be handled before. The result points into
// the static table and stays valid.
const Control* FindInput(int channel, int controller) {
  for (const Control& control : MainUnitControls())
    if (control.kind != ControlKind::Lamp && control.channel == channel && control.controller == controller)
      return &control;
  return nullptr;
}

// Addresses are equal when neither is less than the other. The hasLed test comes first so that the
// empty address of a control without an LED cannot match. The label is copied to scratch because
// StripControls returns a temporary that dies with its loop; the result lasts as long as scratch
// is left alone.
const char* LedName(const LedAddress& address, std::string* scratch) {
  for (const Control& control : MainUnitControls())
    if (control.hasLed && !(control.led < address) && !(address < control.led)) {
      *scratch = control.label;
      return scratch->c_str();
    }
  for (int c = 0; c < 8; ++c)
    for (const Control& control : StripControls(c))
      if (control.hasLed && !(control.led < address) && !(address < control.led)) {
        *scratch = control.label;
        return scratch->c_str();
      }
  return nullptr;
}

}  // namespace

const std::vector<Control>& MainUnitControls() {
  static const std::vector<Control> controls = BuildMainUnit();
  return controls;
}

// Ids count from 0 and labels from 1, so cell 3 gives "mute.3" labelled "MUTE 4".
std::vector<Control> StripControls(int cell) {
  const std::string n = std::to_string(cell + 1);
  return {
      {StripId("fader", cell), "FADER " + n, "strip", ControlKind::Fader, 16, HardwareInput::FaderHighController(cell),
       false, {}, false, cell},
      {StripId("knob", cell), "KNOB " + n, "strip", ControlKind::Encoder, 16, 104 + cell, false, {}, false, cell},
      {StripId("mute", cell), "MUTE " + n, "strip", ControlKind::Key, 16, cell, true, Leds::Mute(cell), false, cell},
      {StripId("solo", cell), "SOLO " + n, "strip", ControlKind::Key, 16, 8 + cell, true, Leds::Solo(cell), false, cell},
      {StripId("select", cell), "SEL " + n, "strip", ControlKind::Key, 16, 32 + cell, true, Leds::Select(cell), false,
       cell},
      {StripId("record", cell), "REC " + n, "strip", ControlKind::Lamp, 0, 0, true, Leds::Record(cell), false, cell},
  };
}

// The status is in the low byte, then the controller, then the value. 0x7F02BF is status BF,
// controller 2, value 127: channel 16, "MUTE 3 press".
std::string DescribeInput(DWORD message) {
  char text[64];
  const unsigned status = message & 0xFF;
  const int controller = (message >> 8) & 0x7F;
  const int value = (message >> 16) & 0x7F;
  if ((status & 0xF0) != 0xB0) {
    std::snprintf(text, sizeof text, "not a control change");
    return text;
  }
  const int channel = static_cast<int>(status & 0x0F) + 1;
  // Reads seven bits as two's complement: 1 is +1, 63 is +63, 64 is -64 and 127 is -1.
  const int signedValue = value < 64 ? value : value - 128;
  // These tests must precede the table lookup: FindInput knows no strips, and the master fader
  // found there would fall to the default case and read as a key.
  if (channel == 16) {
    for (int cell = 0; cell < 8; ++cell) {
      if (controller == HardwareInput::FaderHighController(cell) ||
          controller == HardwareInput::FaderLowController(cell)) {
        // DescribeOutput searches this text for "fader" and '=', so a change of wording here also
        // changes how motor messages are told apart.
        std::snprintf(text, sizeof text, "fader %d %s = %d", cell + 1,
                      controller == HardwareInput::FaderHighController(cell) ? "high" : "low", value);
        return text;
      }
    }
    if (controller == 75 || controller == 91) {
      std::snprintf(text, sizeof text, "master fader %s = %d", controller == 75 ? "high" : "low", value);
      return text;
    }
    // 112..119 touch strips 1 to 8 and 120 touches the master.
    if (controller >= 112 && controller <= 120) {
      if (controller == 120)
        std::snprintf(text, sizeof text, "master fader %s", value == 127 ? "touch" : "release");
      else
        std::snprintf(text, sizeof text, "fader %d %s", controller - 111, value == 127 ? "touch" : "release");
      return text;
    }
    if (controller >= 104 && controller < 112) {
      std::snprintf(text, sizeof text, "knob %d %+d", controller - 103, signedValue);
      return text;
    }
    // Indexed by controller / 8: 34 gives 4, "SEL", and 34 % 8 + 1 = 3. The null entries stand for
    // 16..31, which the condition below keeps out.
    const char* strip[] = {"MUTE", "SOLO", nullptr, nullptr, "SEL"};
    if (controller < 16 || (controller >= 32 && controller < 40)) {
      std::snprintf(text, sizeof text, "%s %d %s", strip[controller / 8], controller % 8 + 1,
                    value == 127 ? "press" : "release");
      return text;
    }
  }
  const Control* control = FindInput(channel, controller);
  if (!control) {
    std::snprintf(text, sizeof text, "CC %d = %d, channel %d", controller, value, channel);
    return text;
  }
  switch (control->kind) {
    case ControlKind::Encoder:
      std::snprintf(text, sizeof text, "%s %+d", control->label.c_str(), signedValue);
      break;
    case ControlKind::Jog:
      // Only the direction is told: 1 is forward, 65 is back.
      std::snprintf(text, sizeof text, "JOG %s", value > 63 ? "back" : "forward");
      break;
    // Only keys arrive here, as master fader messages returned earlier and FindInput leaves lamps
    // out. Any value but 127 counts as a release.
    default:
      std::snprintf(text, sizeof text, "%s %s", control->label.c_str(), value == 127 ? "press" : "release");
  }
  return text;
}

std::string DescribeOutput(const VirtualSurface::Message& message) {
  if (!message.isLong) {
    // Fader positions back to the hardware, numbered as the input's are.
    const std::string input = DescribeInput(message.shortMessage);
    // The '=' separates positions from touch messages, which also say "fader" but go on to
    // DescribeShort.
    if (input.find("fader") != std::string::npos && input.find('=') != std::string::npos) return "motor " + input;
    return DescribeShort(message.shortMessage);
  }
  const std::vector<uint8_t>& bytes = message.bytes;
  // An LED: F0 7D 00 12, one or two address bytes, the value, F7.
  const size_t size = bytes.size();
  // Four leading bytes, the value and F7 make six, so size 7 leaves one address byte and size 8
  // two. First address bytes 05 and 18 are passed to DescribeLong, as is an address that no
  // control has.
  if ((size == 7 || size == 8) && bytes[4] != 0x05 && bytes[4] != 0x18) {
    const LedAddress address = size == 7 ? LedAddress::One(bytes[4]) : LedAddress::Two(bytes[4], bytes[5]);
    std::string scratch;
    if (const char* name = LedName(address, &scratch))
      return "LED " + std::string(name) + (bytes[size - 2] ? " on" : " off");
  }
  return DescribeLong(bytes);
}

// The length decides the form, so a one-byte 09 gives "09" and never meets a two-byte "09 00".
std::string LedKey(const LedAddress& address) {
  char text[8];
  if (address.length == 1)
    std::snprintf(text, sizeof text, "%02X", address.first);
  else
    std::snprintf(text, sizeof text, "%02X %02X", address.first, address.second);
  return text;
}

std::string Latin1ToUtf8(const std::string& latin1) {
  std::string text;
  // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
  // and pass the c < 0x20 test.
  for (unsigned char c : latin1) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      text += "\xEF\xBF\xBD";
    } else if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else {
      // The top two bits go into the lead byte and the low six into the next: E9 becomes C3 A9.
      text.push_back(static_cast<char>(0xC0 | c >> 6));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}
