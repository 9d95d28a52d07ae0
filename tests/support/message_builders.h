// Message templates as the hardware's controls need them, for tests that build controls by hand.
#pragma once

#include <cstdint>
#include <memory>

#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "sim/hardware_input.h"

// channel is 1..16 as printed on the hardware.
inline std::unique_ptr<CMidiMessage> MakeControl(CMidiOwner& owner, int channel, int controller) {
  auto message = std::make_unique<CMidiMessage>(&owner);
  message->SetKind(MessageKind::ControlChange);
  message->channel = static_cast<uint16_t>(channel - 1);
  message->number = static_cast<uint16_t>(controller);
  return message;
}

// The 14-bit fader pair of a strip cell, high half first, channel 16.
inline std::unique_ptr<CMidiMessage> MakeFader(CMidiOwner& owner, int cell) {
  auto message = std::make_unique<CMidiMessage>(&owner);
  message->SetKind(MessageKind::ControlChange14);
  message->channel = 15;
  message->number = static_cast<uint16_t>(HardwareInput::FaderHighController(cell));
  message->number2 = static_cast<uint16_t>(HardwareInput::FaderLowController(cell));
  return message;
}

// A strip LED: F0 7D 00 12 group cell vv F7.
inline std::unique_ptr<CMidiMessage> MakeLed(CMidiOwner& owner, uint8_t group, uint8_t cell) {
  auto message = std::make_unique<CMidiMessage>(&owner);
  message->SetKind(MessageKind::SysEx7);
  const BYTE head[] = {0xF0, 0x7D, 0x00, 0x12, group, cell};
  const BYTE tail[] = {0xF7};
  message->SetSysexHead(head, sizeof head);
  message->SetSysexTail(tail, sizeof tail);
  return message;
}
