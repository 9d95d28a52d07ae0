// Vocabulary shared by the simulated host's models: strip kinds, parameter coordinates and the
// names of the six host interfaces and of every host call, for fault injection and counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "platform/com_types.h"

// The host's strip kinds as the module addresses them.
namespace StripKind {
inline constexpr DWORD kTrack = 0;
inline constexpr DWORD kAux = 1;
inline constexpr DWORD kMain = 2;
inline constexpr DWORD kBus = 4;
}  // namespace StripKind

// Parameter types with a role in the host model (the others are plain stored values).
namespace ParamType {
inline constexpr DWORD kVolume = 0;
inline constexpr DWORD kPan = 1;
inline constexpr DWORD kMute = 2;
inline constexpr DWORD kSolo = 3;
inline constexpr DWORD kInputEcho = 4;
inline constexpr DWORD kRecordArm = 5;
inline constexpr DWORD kTrackKind = 13;
inline constexpr DWORD kCurrentStrip = 18;
inline constexpr DWORD kSendEnable = 19;
inline constexpr DWORD kSendPreFader = 20;
inline constexpr DWORD kSendLevel = 21;
inline constexpr DWORD kSendPan = 22;
inline constexpr DWORD kSendMute = 23;
inline constexpr DWORD kEffectName = 26;
inline constexpr DWORD kEffectCount = 27;
inline constexpr DWORD kEffectParamCount = 28;
inline constexpr DWORD kEffectParam = 29;
inline constexpr DWORD kEqEnable = 32;
inline constexpr DWORD kEqItemCount = 33;
inline constexpr DWORD kEqParamCount = 34;
inline constexpr DWORD kEqParam = 35;
}  // namespace ParamType

// Two-level parameter numbers (types 29 and 35): item in bits 0..15, sub-index in bits 16..31.
inline constexpr DWORD NestedNumber(DWORD item, DWORD subIndex) {
  return ((subIndex & 0xFFFFu) << 16) | (item & 0xFFFFu);
}

struct ParamKey {
  DWORD kind = 0;
  DWORD strip = 0;
  DWORD type = 0;
  DWORD number = 0;

  friend bool operator<(const ParamKey& a, const ParamKey& b) {
    return std::tie(a.kind, a.strip, a.type, a.number) < std::tie(b.kind, b.strip, b.type, b.number);
  }
  friend bool operator==(const ParamKey& a, const ParamKey& b) {
    return std::tie(a.kind, a.strip, a.type, a.number) == std::tie(b.kind, b.strip, b.type, b.number);
  }
  friend bool operator!=(const ParamKey& a, const ParamKey& b) { return !(a == b); }
};

enum class HostInterface : int { Unknown, MidiOut, Commands, Keyboard, Mixer, Transport, Refresh, Count };
inline constexpr size_t kHostInterfaceCount = static_cast<size_t>(HostInterface::Count);

enum class HostMethod : int {
  MidiOutShortMsg,
  MidiOutLongMsg,
  GetCommandCount,
  GetCommandInfo,
  DoCommand,
  SendKey,
  KeyboardCommand,
  GetStripCount,
  GetStripName,
  GetParamName,
  SetParam,
  GetParam,
  GetParamText,
  TouchParam,
  SetArm,
  GetArm,
  SetTransportState,
  GetTransportState,
  SetTime,
  GetTime,
  RequestRefresh,
  RequestFullRefresh,
  Count
};
inline constexpr size_t kHostMethodCount = static_cast<size_t>(HostMethod::Count);

const char* HostInterfaceName(HostInterface which);
const char* HostMethodName(HostMethod method);
