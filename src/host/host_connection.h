// The interfaces the host offered at Connect, held for every unit's controls until the last
// Disconnect. The lock is a leaf: held only while copying or swapping a pointer.
#pragma once

#include "host/host_access.h"
#include "platform/critical_section.h"

class CHostConnection final : public HostAccess {
 public:
  // With a recorder that records host calls, the interfaces are held wrapped, so that every call
  // and answer is recorded. The recorder must outlive the connection.
  explicit CHostConnection(CFlightRecorder* recorder = nullptr) : recorder_(recorder) {}

  ComPtr<IHostMixer> Mixer() override { return Copy(mixer_); }
  ComPtr<IHostTransport> Transport() override { return Copy(transport_); }
  ComPtr<IHostCommands> Commands() override { return Copy(commands_); }
  ComPtr<IHostKeyboard> Keyboard() override { return Copy(keyboard_); }
  ComPtr<IHostRefresh> Refresh() override { return Copy(refresh_); }
  CFlightRecorder* Recorder() override { return recorder_; }

  // Queries the host's commands unless held; *acquired says whether this call took them.
  HRESULT AcquireCommands(IUnknown* hostObject, bool* acquired);
  // Then the mixer, transport, keyboard and refresh, each unless held; stops at the first failure.
  HRESULT AcquireOthers(IUnknown* hostObject);
  // Lets go of all five (released outside the lock).
  void ReleaseAll();

  // An AddRef'd pointer: E_POINTER for a null out pointer, E_UNEXPECTED when not held.
  template <typename I>
  HRESULT CopyTo(ComPtr<I> (CHostConnection::*getter)(), I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<I> held = (this->*getter)();
    if (!held) return E_UNEXPECTED;
    return held.CopyTo(out);
  }

 private:
  template <typename I>
  ComPtr<I> Copy(const ComPtr<I>& held) {
    LockGuard guard(lock_);
    return held;
  }
  template <typename I>
  HRESULT Acquire(IUnknown* hostObject, REFIID iid, ComPtr<I>& held, bool* acquired);

  CFlightRecorder* const recorder_;
  CriticalSection lock_;
  ComPtr<IHostRefresh> refresh_;
  ComPtr<IHostMixer> mixer_;
  ComPtr<IHostTransport> transport_;
  ComPtr<IHostCommands> commands_;
  ComPtr<IHostKeyboard> keyboard_;
};
