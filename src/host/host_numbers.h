// The host's numbers as the module uses them: strip kinds, parameter types and time formats.
// Plain enumerations in a namespace each, so that a value goes to a host call as it is.
#pragma once

#include "platform/com_types.h"

namespace StripKind {
enum Value : DWORD {
  kTrack = 0,
  kAux = 1,
  kMain = 2,
  kBus = 4,
};
}  // namespace StripKind

namespace ParamType {
enum Value : DWORD {
  kVolume = 0,
  kPan = 1,
  kMute = 2,
  kSolo = 3,
  kInputEcho = 4,
  kRecordArm = 5,
  kTrackKind = 13,
  kCurrentStrip = 18,
  kSendEnable = 19,
  kSendPreFader = 20,
  kSendLevel = 21,
  kSendPan = 22,
  kSendMute = 23,
  kEffectName = 26,
  kEffectCount = 27,
  kEffectParamCount = 28,
  kEffectParam = 29,
  kEqEnable = 32,
  kEqItemCount = 33,
  kEqParamCount = 34,
  kEqParam = 35,
  // The highest type the host knows.
  kLast = 35,
};
}  // namespace ParamType

// Two-level parameter numbers (types 29 and 35): item in bits 0..15, sub-index in bits 16..31.
inline constexpr DWORD NestedNumber(DWORD item, DWORD subIndex) {
  return ((subIndex & 0xFFFFu) << 16) | (item & 0xFFFFu);
}

// The layout of a time record's position (bytes 8..15).
namespace TimeFormat {
enum Value : DWORD {
  kSeconds = 1,       // 64-bit floating point
  kSamples = 2,       // 64-bit signed
  kTicks = 3,         // 32-bit signed, bytes 8..11
  kMilliseconds = 4,  // 64-bit signed
  kMeasureBeatTick = 5,
  kFrames = 6,  // 32-bit signed, bytes 12..15
};
}  // namespace TimeFormat

// The transport states the module sets and reads; their meaning is the host's.
namespace TransportState {
enum Value : DWORD {
  kPlaying = 1,
  kRecording = 3,
  kRecordingAlt = 4,
};
}  // namespace TransportState
