// The host's numbers as the module uses them: strip kinds, parameter types, touch modes, time
// formats, transport states and command ids.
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
  // Types with no role in the module, named by the strips that have them: the module only
  // validates them. A flagged track's kTrackKind reads above 0.5; a plain track's does not.
  kPlainTrackA = 6,
  kPlainTrackB = 7,
  kPlainTrackMainBus = 8,
  kTrackA = 9,
  kTrackB = 10,
  kEveryStripA = 11,
  kEveryStripB = 12,
  kTrackKind = 13,
  kFlaggedTrackA = 14,
  kFlaggedTrackB = 15,
  kFlaggedTrackC = 16,
  kFlaggedTrackD = 17,
  kCurrentStrip = 18,
  kSendEnable = 19,
  kSendPreFader = 20,
  kSendLevel = 21,
  kSendPan = 22,
  kSendMute = 23,
  kEveryStripC = 24,
  kTrackC = 25,
  kEffectName = 26,
  kEffectCount = 27,
  kEffectParamCount = 28,
  kEffectParam = 29,
  // No strip has these; asking for their arming is an error.
  kNoStripA = 30,
  kNoStripB = 31,
  kEqEnable = 32,
  kEqItemCount = 33,
  kEqParamCount = 34,
  kEqParam = 35,
  // The highest type the host knows.
  kLast = 35,
};
}  // namespace ParamType

// The touch mode of a SetParam: how the control that sets the value is held.
namespace TouchMode {
enum Value : DWORD {
  kTouched = 0,    // a control whose touch the host took, and a fader's reset
  kSwitch = 1,     // a switch, or a one-off step
  kUntouched = 2,  // any other continuous control, or a value set with no control held
};
}  // namespace TouchMode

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

// The positions GetTime and SetTime address.
namespace TimePosition {
enum Value : DWORD {
  kCurrent = 0,
  kFirstStored = 1,  // the first of the four the host stores (1..4)
};
}  // namespace TimePosition

// The transport states the module sets and reads; their meaning is the host's.
namespace TransportState {
enum Value : DWORD {
  kPlaying = 1,
  kRecording = 3,
  kRecordingAlt = 4,
};
}  // namespace TransportState

// The host commands the module runs (DoCommand ids). What each does is the host's; the names say
// which key runs it, with the modifiers held. An id may serve several keys.
namespace CommandId {
enum Value : DWORD {
  // The transport section's command slots.
  kCtrlStop = 113,
  kShiftPlay = 263,
  kCtrlRecord = 21,
  kKey24 = 168,
  kKey25 = 169,
  kOptionRewind = 35,
  kOptionFastForward = 36,
  kOptionKey25 = 151,
  kShiftRecord = 218,
  kShiftCtrlOptionKey28 = 215,
  // The command button map, on the same keys.
  kCtrlKey24 = 105,
  kKey27 = 33,
  kKey28 = 34,
  kOptionKey27 = 26,
  kOptionKey28 = 27,
  // The key section's fixed commands.
  kCommandKey1 = 43,
  kCommandKey2 = 164,
  kCommandKey3 = 42,
  kCommandKey4 = 44,
  kCommandKey5 = 41,
  kCommandKey6 = 285,
  kCommandKey7 = 283,
  kCommandKey8 = 267,
  kOptionF6 = 215,
  kShiftSecondArmKey = 284,
  // The function keys' defaults, by layer; the foot switch's is the same in every layer.
  kNormalF1 = 3,
  kNormalF2 = 152,
  kNormalF5 = 151,
  kNormalF6 = 217,
  kShiftF1 = 4,
  kShiftF2 = 30,
  kShiftF5 = 151,
  kShiftF6 = 217,
  kControlF1 = 8,
  kControlF2 = 31,
  kControlF5 = 105,
  kControlF6 = 215,
  kFootSwitch = 17,
};
}  // namespace CommandId
