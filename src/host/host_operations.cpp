#include "host/host_operations.h"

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
  if (count > kMaxHostStrips) count = kMaxHostStrips;
  for (DWORD strip = 0; strip < count; ++strip)
    KX_RETURN_IF_FAILED(mixer->SetParam(StripKind::kTrack, strip, paramType, 0, 0.0f, TouchMode::kUntouched));
  return S_OK;
}
