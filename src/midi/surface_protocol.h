// What the hardware's wire protocol fixes, for both units: every control's channel and
// controller, every LED and lamp address, the system-exclusive head and the command bytes after
// it, the display's line addresses and length. Controls name these; none spells out the bytes.
//
// MIDI channels are MidiChannel values only: made from the number printed on the hardware
// (1..16), holding the 0-based number the wire carries (what CMidiMessage::channel takes).
// Keys send 127 when pressed and 0 when released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com_types.h"

class CMidiMessage;

namespace SurfaceProtocol {

class MidiChannel {
 public:
  // printed: 1..16.
  constexpr explicit MidiChannel(int printed) : wire_(static_cast<uint16_t>(printed - 1)) {}
  // 0..15.
  constexpr uint16_t Wire() const { return wire_; }

 private:
  uint16_t wire_;
};
inline constexpr MidiChannel kChannel15{15};
inline constexpr MidiChannel kChannel16{16};

// A key, knob or encoder: a control change.
struct Control {
  MidiChannel channel;
  uint8_t controller;
};

// A motor fader: a 14-bit pair, high half first, and its touch key.
struct Fader {
  MidiChannel channel;
  uint8_t high;
  uint8_t low;
  uint8_t touch;
  constexpr Control Touch() const { return {channel, touch}; }
};

// The bytes between the system-exclusive head and the value byte of an LED or lamp message.
struct LedAddress {
  constexpr LedAddress() : length(0), bytes{0, 0} {}
  constexpr explicit LedAddress(BYTE first) : length(1), bytes{first, 0} {}
  constexpr LedAddress(BYTE first, BYTE second) : length(2), bytes{first, second} {}
  BYTE length;
  BYTE bytes[2];
};

// Makes the template the control's control change (range 127).
void SetControl(CMidiMessage& message, Control control);
// Makes the template the fader's 14-bit pair; the touch key is a control of its own.
void SetFader(CMidiMessage& message, const Fader& fader);
// Makes the template the one LED message: head, address, value, F7.
void SetLed(CMidiMessage& message, LedAddress address);

// Every system-exclusive message to the hardware starts with the head and the command byte.
inline constexpr BYTE kSysExHead[] = {0xF0, 0x7D, 0x00, 0x12};
inline constexpr std::size_t kSysExHeadLength = sizeof kSysExHead;
inline constexpr BYTE kEndOfExclusive = 0xF7;

// Command bytes. An LED message is head, group, cell, value, F7.
inline constexpr BYTE kMuteLedGroup = 0x02;
inline constexpr BYTE kSelectLedGroup = 0x03;
inline constexpr BYTE kRecordLedGroup = 0x04;
inline constexpr BYTE kSoloLedGroup = 0x13;
// Plain 8-bit display text at an address; with a single value byte it acknowledges a selection.
inline constexpr BYTE kPlainText = 0x05;
inline constexpr BYTE kBlankModeA = 0x16;
inline constexpr BYTE kBlankModeB = 0x17;
// One display line in UTF-16 units, four nibbles each, after the line's address.
inline constexpr BYTE kDisplayLine = 0x18;

inline constexpr BYTE kUpperLineAddress = 0x00;
inline constexpr BYTE kLowerLineAddress = 0x38;
inline constexpr std::size_t kLineLength = 55;

// What Disconnect leaves on the display: both modes blanked, then both lines as spaces.
inline constexpr BYTE kBlankModeAMessage[] = {0xF0, 0x7D, 0x00, 0x12, kBlankModeA, kEndOfExclusive};
inline constexpr BYTE kBlankModeBMessage[] = {0xF0, 0x7D, 0x00, 0x12, kBlankModeB, kEndOfExclusive};
inline constexpr std::size_t kBlankLineMessageLength = kSysExHeadLength + 2 + kLineLength + 1;
// Head, plain text, address, 55 spaces, F7.
void BuildBlankLine(BYTE address, BYTE (&bytes)[kBlankLineMessageLength]);

// A command byte sent as the value of a message with no address (the blanking modes).
inline constexpr LedAddress kCommandOnly{};
// Sent with 127 when a SEL key selects a strip.
inline constexpr LedAddress kSelectionAcknowledge{kPlainText};

// The short message the hardware sends for the control at the value (a key: 127 pressed, 0 not).
inline constexpr DWORD ControlMessage(Control control, uint8_t value) {
  return 0xB0u | control.channel.Wire() | (DWORD{control.controller} << 8) | (DWORD{value} << 16);
}

// ---- The channel strips, cells 0..7 of either unit ----

inline constexpr Control MuteKey(int cell) { return {kChannel16, static_cast<uint8_t>(cell)}; }
inline constexpr Control SoloKey(int cell) { return {kChannel16, static_cast<uint8_t>(8 + cell)}; }
inline constexpr Control SelectKey(int cell) { return {kChannel16, static_cast<uint8_t>(32 + cell)}; }
// The cell of a SEL key's controller.
inline constexpr int SelectKeyCell(int controller) { return controller & 0x0F; }
// Relative, two's complement.
inline constexpr Control StripKnob(int cell) { return {kChannel16, static_cast<uint8_t>(104 + cell)}; }
// Cell 0's fader sends on 79/95: 64/80 belong to another control of the hardware.
inline constexpr Fader StripFader(int cell) {
  return {kChannel16, static_cast<uint8_t>(64 + (cell == 0 ? 15 : cell)),
          static_cast<uint8_t>(80 + (cell == 0 ? 15 : cell)), static_cast<uint8_t>(112 + cell)};
}
inline constexpr LedAddress MuteLed(int cell) { return {kMuteLedGroup, static_cast<BYTE>(cell)}; }
inline constexpr LedAddress SoloLed(int cell) { return {kSoloLedGroup, static_cast<BYTE>(cell)}; }
inline constexpr LedAddress RecordLed(int cell) { return {kRecordLedGroup, static_cast<BYTE>(cell)}; }
inline constexpr LedAddress SelectLed(int cell) { return {kSelectLedGroup, static_cast<BYTE>(cell)}; }

// ---- The main unit ----

inline constexpr Control kAltKey{kChannel15, 11};
inline constexpr Control kShiftKey{kChannel15, 13};
inline constexpr Control kCtrlKey{kChannel15, 14};
inline constexpr Control kOptionKey{kChannel16, 26};
inline constexpr Control kFlipKey{kChannel15, 16};
inline constexpr Control kFineKey{kChannel16, 123};
// The arm-mode keys: the first also clears every arm with SHIFT.
inline constexpr Control kArmKey{kChannel16, 41};
inline constexpr Control kSecondArmKey{kChannel16, 58};
// Encoder-assignment key k = 0..8; keys 1..8 are also the send keys.
inline constexpr Control EncoderKey(int k) { return {kChannel15, static_cast<uint8_t>(17 + k)}; }
// EQ key e = 0..3.
inline constexpr Control EqKey(int e) { return {kChannel16, static_cast<uint8_t>(44 + e)}; }
inline constexpr Control kBankLeftKey{kChannel16, 16};
inline constexpr Control kBankRightKey{kChannel16, 17};

// The transport keys and the jog wheel; keys 24, 25, 27 and 28 are named by their controllers.
inline constexpr Control kRewindKey{kChannel16, 19};
inline constexpr Control kFastForwardKey{kChannel16, 20};
inline constexpr Control kStopKey{kChannel16, 21};
inline constexpr Control kPlayKey{kChannel16, 22};
inline constexpr Control kRecordKey{kChannel16, 23};
inline constexpr Control kKey24{kChannel16, 24};
inline constexpr Control kKey25{kChannel16, 25};
inline constexpr Control kKey27{kChannel16, 27};
inline constexpr Control kKey28{kChannel16, 28};
// Below 63 it turns forward, above 63 back.
inline constexpr Control kJogWheel{kChannel16, 96};

// F1..F10, then the foot switch (which has no LED).
inline constexpr Control kFunctionKeys[11] = {
    {kChannel15, 1},  {kChannel15, 2},  {kChannel15, 3},  {kChannel15, 4},  {kChannel15, 5},  {kChannel15, 6},
    {kChannel16, 53}, {kChannel16, 54}, {kChannel16, 55}, {kChannel16, 56}, {kChannel16, 31},
};
inline constexpr LedAddress kFunctionKeyLeds[10] = {
    {0x10, 0x01}, {0x10, 0x02}, {0x10, 0x03}, {0x10, 0x04}, {0x10, 0x05},
    {0x10, 0x06}, {0x0E, 0x00}, {0x0E, 0x01}, {0x0E, 0x02}, {0x0E, 0x03},
};
// Command keys 1..8, each running a host command of its own.
inline constexpr Control kCommandKeys[8] = {
    {kChannel15, 7},  {kChannel15, 8},  {kChannel15, 9},  {kChannel15, 10},
    {kChannel15, 12}, {kChannel16, 57}, {kChannel16, 59}, {kChannel16, 60},
};
inline constexpr LedAddress kCommandKeyLeds[8] = {
    {0x10, 0x07}, {0x10, 0x08}, {0x10, 0x09}, {0x10, 0x0A}, {0x10, 0x0C}, {0x0E, 0x04}, {0x0E, 0x06}, {0x0E, 0x07},
};
inline constexpr LedAddress kSecondArmKeyLed{0x0E, 0x05};
inline constexpr Control kCursorUpKey{kChannel16, 124};
inline constexpr Control kCursorDownKey{kChannel16, 125};
inline constexpr Control kCursorLeftKey{kChannel16, 126};
inline constexpr Control kCursorRightKey{kChannel16, 127};
// The two keys that reach the host keyboard's own command.
inline constexpr Control kKeyboardKeyA{kChannel16, 29};
inline constexpr Control kKeyboardKeyB{kChannel16, 30};

// The mode LEDs.
inline constexpr LedAddress kFlipLed{0x11, 0x10};
inline constexpr LedAddress kShiftLed{0x10, 0x0D};
inline constexpr LedAddress kFineLed{0x0E, 0x7C};
inline constexpr LedAddress kAltLed{0x10, 0x0B};
inline constexpr LedAddress kCtrlLed{0x10, 0x0E};
// Encoder-assignment LED k = 0..8.
inline constexpr LedAddress AssignLed(int k) { return {0x11, static_cast<BYTE>(0x11 + k)}; }
// EQ LEDs 1..4 and bank LEDs 1..4.
inline constexpr LedAddress kEqLeds[] = {LedAddress{0x09}, LedAddress{0x0A}, LedAddress{0x0B}, LedAddress{0x0C}};
inline constexpr LedAddress kBankLeds[] = {LedAddress{0x07}, LedAddress{0x14}, LedAddress{0x15}, LedAddress{0x08}};

// The transport keys' lamps.
inline constexpr BYTE kTransportLampGroup = 0x01;
inline constexpr BYTE kRewindLamp = 0x13;
inline constexpr BYTE kFastForwardLamp = 0x14;
inline constexpr BYTE kStopLamp = 0x15;
inline constexpr BYTE kPlayLamp = 0x16;
inline constexpr BYTE kRecordLamp = 0x17;
inline constexpr LedAddress TransportLamp(BYTE lamp) { return {kTransportLampGroup, lamp}; }

// The EQ section's three endless encoders, j = 0..2.
inline constexpr Control EqEncoder(int j) { return {kChannel16, static_cast<uint8_t>(72 + j)}; }

inline constexpr Fader kMasterFader{kChannel16, 75, 91, 120};

}  // namespace SurfaceProtocol
