/*
 * Fills and empties the set of host interface pointers that the getters hand out as copies. Every
 * pointer goes through Acquire, which queries the host object, wraps the answer when the recorder
 * records host calls, and stores it under lock_. ReleaseAll empties the set again, after which the
 * getters return null and Acquire queries afresh. A failure part way keeps the pointers already
 * taken, so a repeated call takes just those still absent.
 */
#include "host/host_connection.h"

#include "host/flight_recorder.h"
#include "host/recording_host.h"
#include "platform/hresult.h"

namespace {

// Overloads picked by pointer type, so that the one call in Acquire finds the wrapper for
// whichever interface it is instantiated with.
ComPtr<IHostMixer> Recorded(ComPtr<IHostMixer> held, CFlightRecorder& recorder) {
  return RecordingMixer(std::move(held), recorder);
}
ComPtr<IHostTransport> Recorded(ComPtr<IHostTransport> held, CFlightRecorder& recorder) {
  return RecordingTransport(std::move(held), recorder);
}
ComPtr<IHostCommands> Recorded(ComPtr<IHostCommands> held, CFlightRecorder& recorder) {
  return RecordingCommands(std::move(held), recorder);
}
ComPtr<IHostKeyboard> Recorded(ComPtr<IHostKeyboard> held, CFlightRecorder& recorder) {
  return RecordingKeyboard(std::move(held), recorder);
}
ComPtr<IHostRefresh> Recorded(ComPtr<IHostRefresh> held, CFlightRecorder& recorder) {
  return RecordingRefresh(std::move(held), recorder);
}

}  // namespace

template <typename I>
HRESULT CHostConnection::Acquire(IUnknown* hostObject, REFIID iid, ComPtr<I>& held, bool* acquired) {
  if (acquired) *acquired = false;
  {
    LockGuard guard(lock_);
    if (held) return S_OK;
  }
  // Queried outside the lock: the host may call back.
  ComPtr<I> queried;
  KX_RETURN_IF_FAILED(QueryTo(hostObject, iid, &queried));
  if (recorder_ && recorder_->RecordsHostCalls()) queried = Recorded(std::move(queried), *recorder_);
  LockGuard guard(lock_);
  // Another thread may have stored a pointer since the first test; that one stays and *acquired
  // remains false. queried is declared before guard, so the surplus pointer is released after the
  // lock is let go.
  if (held) return S_OK;
  held = std::move(queried);
  if (acquired) *acquired = true;
  return S_OK;
}

HRESULT CHostConnection::AcquireCommands(IUnknown* hostObject, bool* acquired) {
  return Acquire(hostObject, IID_IHostCommands, commands_, acquired);
}

HRESULT CHostConnection::AcquireOthers(IUnknown* hostObject) {
  KX_RETURN_IF_FAILED(Acquire(hostObject, IID_IHostMixer, mixer_, nullptr));
  KX_RETURN_IF_FAILED(Acquire(hostObject, IID_IHostTransport, transport_, nullptr));
  KX_RETURN_IF_FAILED(Acquire(hostObject, IID_IHostKeyboard, keyboard_, nullptr));
  return Acquire(hostObject, IID_IHostRefresh, refresh_, nullptr);
}

void CHostConnection::ReleaseAll() {
  // Detached under the leaf lock so no getter copies a pointer being released; released outside.
  ComPtr<IHostCommands> commands;
  ComPtr<IHostMixer> mixer;
  ComPtr<IHostTransport> transport;
  ComPtr<IHostKeyboard> keyboard;
  ComPtr<IHostRefresh> refresh;
  {
    LockGuard guard(lock_);
    // Swapping with empty locals only exchanges pointers, so no Release runs under the lock.
    commands.Swap(commands_);
    mixer.Swap(mixer_);
    transport.Swap(transport_);
    keyboard.Swap(keyboard_);
    refresh.Swap(refresh_);
  }
  commands.Reset();
  mixer.Reset();
  transport.Reset();
  keyboard.Reset();
  refresh.Reset();
}
