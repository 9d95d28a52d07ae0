// What the hardware's wire protocol fixes: the system-exclusive head, the command bytes that
// follow it (LED groups, display text, blanking), the display's line addresses and length, and
// the controller map of the channel strips. Controls name these; none spells out the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com_types.h"

namespace SurfaceProtocol {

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

// The main unit's mode LEDs: two address bytes each (one for the EQ and bank LEDs).
inline constexpr BYTE kFlipLed[] = {0x11, 0x10};
inline constexpr BYTE kShiftLed[] = {0x10, 0x0D};
inline constexpr BYTE kFineLed[] = {0x0E, 0x7C};
inline constexpr BYTE kAltLed[] = {0x10, 0x0B};
inline constexpr BYTE kCtrlLed[] = {0x10, 0x0E};
// Encoder-assignment LED k = 0..8.
inline constexpr BYTE kAssignLedGroup = 0x11;
inline constexpr BYTE AssignLedIndex(int k) { return static_cast<BYTE>(0x11 + k); }
// EQ LEDs 1..4 and bank LEDs 1..4.
inline constexpr BYTE kEqLeds[] = {0x09, 0x0A, 0x0B, 0x0C};
inline constexpr BYTE kBankLeds[] = {0x07, 0x14, 0x15, 0x08};
// The transport keys' lamps: head, group, lamp, value, F7.
inline constexpr BYTE kTransportLampGroup = 0x01;
inline constexpr BYTE kRewindLamp = 0x13;
inline constexpr BYTE kFastForwardLamp = 0x14;
inline constexpr BYTE kStopLamp = 0x15;
inline constexpr BYTE kPlayLamp = 0x16;
inline constexpr BYTE kRecordLamp = 0x17;

// The EQ section's three endless encoders, on MIDI channel 16.
inline constexpr uint16_t kEqEncoderChannel = 15;
inline constexpr int EqEncoderController(int j) { return 72 + j; }

// The channel strips' controls, on MIDI channel 16, by cell 0..7.
inline constexpr uint16_t kStripChannel = 15;
inline constexpr int MuteController(int cell) { return cell; }
inline constexpr int SoloController(int cell) { return 8 + cell; }
inline constexpr int SelectController(int cell) { return 32 + cell; }
// Cell 0's fader sends on 79/95: 64/80 belong to another control of the hardware.
inline constexpr int FaderHighController(int cell) { return 64 + (cell == 0 ? 15 : cell); }
inline constexpr int FaderLowController(int cell) { return 80 + (cell == 0 ? 15 : cell); }
inline constexpr int KnobController(int cell) { return 104 + cell; }
inline constexpr int TouchController(int cell) { return 112 + cell; }

}  // namespace SurfaceProtocol
