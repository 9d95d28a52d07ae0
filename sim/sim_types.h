// Vocabulary shared by the simulated host's models: parameter coordinates (in the host's numbers)
// and the names of the six host interfaces and of every host call, for fault injection and counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "host/host_numbers.h"
#include "platform/com_types.h"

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
