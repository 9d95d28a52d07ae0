/*
 * Runs commands, keys and parameter changes on the host through interfaces taken from HostAccess,
 * and reads the flag that tells two kinds of track apart. Mixer work goes through MixerRef, so
 * inside a MixerPass for the same host it shares the reference of the pass.
 */
#include "host/host_operations.h"

#include "host/flight_recorder.h"
#include "host/host_numbers.h"
#include "host/mixer_pass.h"
#include "platform/hresult.h"

namespace {
// More strips than any host can hold: a larger count from the host is not believed.
constexpr DWORD kMaxHostStrips = 4096;
}  // namespace

HRESULT RunHostCommand(HostAccess& host, DWORD commandId) {
  ComPtr<IHostCommands> commands = host.Commands();
  if (!commands) return E_UNEXPECTED;
  const HRESULT hr = commands->DoCommand(commandId);
  // Failures are recorded too, with the host's exact result, before other success codes are folded
  // into S_OK.
  if (CFlightRecorder* recorder = host.Recorder())
    recorder->Record(TraceKind::kHostCommand, CFlightRecorder::kNoUnit, commandId, 0, 0, static_cast<uint32_t>(hr));
  return FAILED(hr) ? hr : S_OK;
}

HRESULT SendHostKey(HostAccess& host, DWORD virtualKey, DWORD action) {
  ComPtr<IHostKeyboard> keyboard = host.Keyboard();
  if (!keyboard) return E_UNEXPECTED;
  return keyboard->SendKey(virtualKey, action);
}

HRESULT RunKeyboardCommand(HostAccess& host, DWORD value) {
  ComPtr<IHostKeyboard> keyboard = host.Keyboard();
  if (!keyboard) return E_UNEXPECTED;
  return keyboard->KeyboardCommand(value);
}

HRESULT ClearParamOnAllTracks(HostAccess& host, DWORD paramType) {
  const MixerRef mixer(host);
  if (!mixer) return E_UNEXPECTED;
  DWORD count = 0;
  KX_RETURN_IF_FAILED(mixer->GetStripCount(StripKind::kTrack, &count));
  // A larger count is cut, not refused: 5000 gives strips 0..4095.
  if (count > kMaxHostStrips) count = kMaxHostStrips;
  for (DWORD strip = 0; strip < count; ++strip)
    KX_RETURN_IF_FAILED(mixer->SetParam(StripKind::kTrack, strip, paramType, 0, 0.0f, TouchMode::kUntouched));
  return S_OK;
}

HRESULT ReadTrackFlag(IHostMixer& mixer, DWORD kind, DWORD strip, bool* set) {
  *set = false;
  if (kind != StripKind::kTrack) return S_OK;
  // Starts at 0 so that a failing call that writes nothing leaves the flag unset.
  float value = 0.0f;
  const HRESULT hr = mixer.GetParam(StripKind::kTrack, strip, ParamType::kTrackKind, 0, &value);
  *set = value > 0.5f;  // NaN compares false
  return hr;
}

bool TrackFlagSet(IHostMixer& mixer, DWORD kind, DWORD strip) {
  bool set = false;
  // The result is dropped: a failure without a value reads as unset.
  ReadTrackFlag(mixer, kind, strip, &set);
  return set;
}

bool TrackFlagSet(HostAccess& host, DWORD kind, DWORD strip) {
  // Tested before MixerRef, so another strip kind costs no mixer reference.
  if (kind != StripKind::kTrack) return false;
  const MixerRef mixer(host);
  return mixer && TrackFlagSet(*mixer.Get(), kind, strip);
}
