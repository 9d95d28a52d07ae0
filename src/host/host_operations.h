// Host operations that several controls share, each through the seam: the interface is taken
// for the one call and released before returning. E_UNEXPECTED while the interface is not held.
#pragma once

#include "host/host_access.h"
#include "platform/com_types.h"

// What the host keyboard does with a virtual key.
namespace KeyAction {
enum Value : DWORD {
  kDown = 1,
  kUp = 2,
  kStroke = 3,  // down, then up
};
}  // namespace KeyAction

// The virtual keys the module types.
namespace VirtualKey {
enum Value : DWORD {
  kCancel = 3,
  kReturn = 13,
  kShift = 16,
  kControl = 17,
  kMenu = 18,  // ALT
  kEscape = 27,
  kSpace = 32,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kF4 = 115,
};
}  // namespace VirtualKey

// The host's failure, else S_OK.
HRESULT RunHostCommand(HostAccess& host, DWORD commandId);
// The host's result unchanged.
HRESULT SendHostKey(HostAccess& host, DWORD virtualKey, DWORD action);
HRESULT RunKeyboardCommand(HostAccess& host, DWORD value);
// Sets the parameter to 0.0 on every track (touch mode 2), stopping at the first failure;
// tracks set before it stay set.
HRESULT ClearParamOnAllTracks(HostAccess& host, DWORD paramType);

// The type-13 flag of a track: set, the track is of the other kind, when the host's value is above
// 0.5 (NaN is not); never for another strip kind. A failing host call's result comes back.
HRESULT ReadTrackFlag(IHostMixer& mixer, DWORD kind, DWORD strip, bool* set);
bool TrackFlagSet(IHostMixer& mixer, DWORD kind, DWORD strip);
// The same through the seam; unset without a mixer.
bool TrackFlagSet(HostAccess& host, DWORD kind, DWORD strip);
