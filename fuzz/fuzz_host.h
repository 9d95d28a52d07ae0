// A host whose every answer comes from the fuzzer: results, counts, floats (NaN, infinities,
// huge), names (unterminated, over-long, high bytes, lengths that lie), time records, command
// lists and refusals at QueryInterface. It keeps to the one rule a host cannot break without
// being at fault itself: it writes nothing past the buffer size it was given.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/host_interfaces.h"

class FuzzHost final : public IHostMidiOut,
                       public IHostCommands,
                       public IHostKeyboard,
                       public IHostMixer,
                       public IHostTransport,
                       public IHostRefresh {
 public:
  // Reads its answers from `answers`; `refused` has a bit per interface in the order above.
  FuzzHost(FuzzInput& answers, uint8_t refused) : answers_(answers), refused_(refused) {}

  IUnknown* Unknown() { return static_cast<IHostCommands*>(this); }
  long References() const { return references_.load(); }
  // A decision of the fuzzer's script, from the same answers (in order with the host's).
  uint8_t Decide();
  bool Exhausted();
  // Cookies the module asked for, oldest first; handed over once.
  std::vector<DWORD> TakeRequestedCookies();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }

  HRESULT STDMETHODCALLTYPE MidiOutShortMsg(IUnknown* sender, DWORD message) override;
  HRESULT STDMETHODCALLTYPE MidiOutLongMsg(IUnknown* sender, DWORD length, const BYTE* bytes) override;

  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override;
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD index, DWORD* commandId, LPSTR name, DWORD* length) override;
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD commandId) override;

  HRESULT STDMETHODCALLTYPE SendKey(DWORD virtualKey, DWORD action) override;
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD value) override;

  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD kind, DWORD* count) override;
  HRESULT STDMETHODCALLTYPE GetStripName(DWORD kind, DWORD strip, LPSTR name, DWORD* length) override;
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParamName(DWORD kind, DWORD strip, DWORD type, DWORD number, LPSTR name,
                                         DWORD* length) override;
  HRESULT STDMETHODCALLTYPE SetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float value,
                                     DWORD touchMode) override;
  HRESULT STDMETHODCALLTYPE GetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float* value) override;
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD kind, DWORD strip, DWORD type, DWORD number, float value, LPSTR text,
                                         DWORD* length) override;
  HRESULT STDMETHODCALLTYPE TouchParam(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override;
  HRESULT STDMETHODCALLTYPE SetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override;
  HRESULT STDMETHODCALLTYPE GetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL* flag) override;

  HRESULT STDMETHODCALLTYPE SetTransportState(DWORD state, BOOL flag) override;
  HRESULT STDMETHODCALLTYPE GetTransportState(DWORD state, BOOL* flag) override;
  HRESULT STDMETHODCALLTYPE SetTime(DWORD which, HostTimeRecord* time) override;
  HRESULT STDMETHODCALLTYPE GetTime(DWORD which, HostTimeRecord* time) override;

  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD reserved) override;

 private:
  HRESULT Result();
  DWORD Count();
  HRESULT Name(LPSTR name, DWORD* length);

  // Guards the answers: the timer thread may call the host while the fuzzer's thread does.
  std::mutex lock_;
  FuzzInput& answers_;
  const uint8_t refused_;
  std::vector<DWORD> cookies_;
  std::atomic<long> references_{0};
};
