/*
 * Fills message templates with the channel, controller numbers or system-exclusive bytes of a
 * hardware control, and builds the fixed message that blanks a display line.
 */
#include "midi/surface_protocol.h"

#include <cstring>

#include "midi/midi_message.h"

namespace SurfaceProtocol {

void SetControl(CMidiMessage& message, Control control) {
  message.SetKind(MessageKind::ControlChange);
  message.channel = control.channel.Wire();
  message.number = control.controller;
}

void SetFader(CMidiMessage& message, const Fader& fader) {
  message.SetKind(MessageKind::ControlChange14);
  message.channel = fader.channel.Wire();
  message.number = fader.high;
  message.number2 = fader.low;
}

void SetLed(CMidiMessage& message, LedAddress address) {
  message.SetKind(MessageKind::SysEx7);
  BYTE head[kSysExHeadLength + sizeof address.bytes];
  std::memcpy(head, kSysExHead, kSysExHeadLength);
  // Only address.length bytes count: MuteLed(3) gives a six-byte head ending 02 03, while
  // kCommandOnly copies nothing and leaves the bare four-byte head.
  std::memcpy(head + kSysExHeadLength, address.bytes, address.length);
  const BYTE tail[] = {kEndOfExclusive};
  message.SetSysexHead(head, static_cast<DWORD>(kSysExHeadLength + address.length));
  message.SetSysexTail(tail, sizeof tail);
}

void BuildBlankLine(BYTE address, BYTE (&bytes)[kBlankLineMessageLength]) {
  std::memcpy(bytes, kSysExHead, kSysExHeadLength);
  bytes[kSysExHeadLength] = kPlainText;
  bytes[kSysExHeadLength + 1] = address;
  // The spaces fill bytes 6 to 60 of 62, leaving the last for F7.
  std::memset(bytes + kSysExHeadLength + 2, 0x20, kLineLength);
  bytes[kBlankLineMessageLength - 1] = kEndOfExclusive;
}

}  // namespace SurfaceProtocol
