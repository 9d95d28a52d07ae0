/*
 * Holds what every unit shares: its place in the hub, the host's calls, MIDI in both directions
 * and the trace of it all. Most host calls open a recorder entry, record themselves and then work
 * inside Guarded, those that reach the mixer within a MixerPass. Input goes to the router; output
 * takes the port from CountedMidiOut, which charges the budget. Locks are taken in the order
 * lock_, the hub's structure lock, midiOutLock_. The flags registered_ and hubConnected_ keep each
 * join matched by one leave, whichever way the unit ends.
 */
#include "server/surface_base.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/flight_recorder.h"
#include "host/host_numbers.h"
#include "host/mixer_pass.h"
#include "midi/refresh_listener.h"
#include "params/state_ids.h"
#include "params/surface_state.h"
#include "platform/monotonic_clock.h"
#include "platform/type_library.h"
#include "server/module_context.h"
#include "server/surface_hub.h"
#include "server/trace_saver.h"

namespace {

// Settled once at construction: a unit whose saver cannot save holds null and skips the gesture
// test on each message.
CTraceSaver* GestureSaver(CModuleContext& context) {
  CTraceSaver* saver = context.TraceSaver();
  return saver && saver->CanSave() ? saver : nullptr;
}

}  // namespace

CSurfaceBase::CSurfaceBase(CModuleContext& context)
    : context_(context),
      host_(context.Host()),
      recorder_(context.Recorder()),
      gestureSaver_(GestureSaver(context)),
      budget_(context.OutputClock(), context.Settings().wireBytesPerSecond),
      hostClock_(context.OutputClock()),
      refreshes_(context.Refreshes()) {
  // Stays open after this constructor returns, until Made resets it.
  making_.emplace(recorder_);
  router_.SetAfterPass(&context.States());
  // TraceUnit derives the unit's number from this offset, so records made later depend on it.
  StoreUnitOffset(context.Hub().RegisterUnit(this));
  registered_ = true;
  ApplicationAddRef();
}

HostAccess& CSurfaceBase::Host() { return host_; }
CStateRegistry& CSurfaceBase::States() { return context_.States(); }
CStripResetChannel& CSurfaceBase::StripResets() { return context_.StripResets(); }
CSurfaceHub& CSurfaceBase::Hub() const { return context_.Hub(); }

// After FinalRelease the unit has already left and LeaveHub returns at once; the call here covers
// a unit destroyed without it.
CSurfaceBase::~CSurfaceBase() {
  LeaveHub();
  ApplicationRelease();
}

void CSurfaceBase::Made(bool expansion) {
  // Recorded before making_ is reset, so the record still falls within the entry the constructor
  // opened.
  if (recorder_ && recorder_->RecordsHostCalls()) recorder_->Record(TraceKind::kCreate, TraceUnit(), expansion ? 1 : 0);
  making_.reset();
}

void CSurfaceBase::FinalRelease() {
  const CFlightRecorder::Entry entry(recorder_);
  if (recorder_ && recorder_->RecordsHostCalls()) recorder_->Record(TraceKind::kRelease, TraceUnit());
  // The unit is taken down while it is still registered and connected; only then does it leave the
  // hub.
  DestroyUnit();
  LeaveHub();
}

bool CSurfaceBase::DeferDestruction(void* object, void (*destroy)(void*)) {
  return MixerPass::DeferDestruction(object, destroy);
}

void CSurfaceBase::LeaveHub() {
  if (!registered_) return;
  // Cleared before the work, so a second call does nothing.
  registered_ = false;
  CSurfaceHub* hub = &Hub();
  {
    LockGuard guard(lock_);
    // Released without Disconnect: its connection must not keep the shared interfaces alive.
    if (hubConnected_) hub->Disconnect();
    hubConnected_ = false;
  }
  hub->UnregisterUnit(this);
}

HRESULT CSurfaceBase::GetTypeInfoCount(UINT* count) { return ModuleTypeLibrary::GetTypeInfoCount(count); }
HRESULT CSurfaceBase::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  return Guarded([&] { return ModuleTypeLibrary::GetTypeInfo(IID_IControlSurface, index, info); });
}
HRESULT CSurfaceBase::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return Guarded([&] { return ModuleTypeLibrary::GetIDsOfNames(IID_IControlSurface, iid, names, count, ids); });
}
HRESULT CSurfaceBase::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* exception, UINT* argError) {
  // The type library calls through the interface, whose address may differ from that of the whole
  // object.
  IControlSurface* self = this;
  return Guarded([&] {
    return ModuleTypeLibrary::Invoke(IID_IControlSurface, self, id, iid, flags, params, result, exception, argError);
  });
}

HRESULT CSurfaceBase::GetStatusText(LPSTR pszStatus, DWORD* pdwLen) {
  return Guarded([&] {
    if (!pdwLen) return E_POINTER;
    CSurfaceHub* hub = &Hub();
    char text[128];
    const char* label = hub->GetHostStripKind() == StripKind::kTrack ? "Tracks " : "";
    // Widened: a bank restored from a project is unclamped until the next refresh.
    const long long bankStart = hub->GetBankStart();
    CSurfaceState* master = hub->FindState(STATE_MASTER_INDEX);
    const long long masterIndex = master ? master->GetValue() : 0;
    // Indexes count from 0 and are shown from 1: tracks with a bank start of 8 and a master index
    // of 0 give "Tracks 9 - 16 - Master 1".
    int used = std::snprintf(text, sizeof text, "%s%lld - %lld - Master %lld", label, bankStart + 1, bankStart + 8,
                             masterIndex + 1);
    // A trace that could not be saved says why until one is saved again.
    if (CTraceSaver* saver = hub->TraceSaver(); saver && used > 0 && used < static_cast<int>(sizeof text)) {
      // Reached only when the first part was written whole, so text + used lies inside the buffer;
      // a long problem is cut off at its end.
      const std::string problem = saver->Problem();
      if (!problem.empty()) std::snprintf(text + used, sizeof text - used, " | %s", problem.c_str());
    }

    // Kept aside because *pdwLen may be overwritten before the copy needs the caller's size.
    const DWORD size = *pdwLen;
    const DWORD length = static_cast<DWORD>(std::strlen(text));
    // Those 24 characters in a buffer of 128 set the length to 25. A buffer of 10 leaves it at 10
    // and receives 9 characters and the terminator. A null pszStatus still gets the length.
    if (length + 1 < size) *pdwLen = length + 1;
    if (pszStatus && size > 0) {
      // Always terminated inside the caller's buffer, the rest of it cleared.
      const DWORD copied = length < size - 1 ? length : size - 1;
      std::memcpy(pszStatus, text, copied);
      std::memset(pszStatus + copied, 0, size - copied);
    }
    return S_OK;
  });
}

uint8_t CSurfaceBase::TraceUnit() const {
  const uint32_t unit = GetUnitOffset() / CSurfaceHub::kStripsPerUnit;
  // An offset beyond the last unit is recorded as kMaxUnits, one past the highest real number, and
  // so cannot be taken for another unit.
  return static_cast<uint8_t>(unit < CSurfaceHub::kMaxUnits ? unit : CSurfaceHub::kMaxUnits);
}

HRESULT CSurfaceBase::MidiInShortMsg(DWORD dwShortMsg) {
  // Declared outside the block so that the recorder entry and the pass have ended before a save is
  // requested.
  HRESULT hr;
  {
    const CFlightRecorder::Entry entry(recorder_);
    if (recorder_) recorder_->RecordShort(TraceKind::kMidiInShort, TraceUnit(), dwShortMsg);
    hr = Guarded([&] {
      MixerPass pass(host_);
      router_.OnShortMessage(dwShortMsg);
      return S_OK;
    });
  }
  // Outside the pass and every lock: the request only wakes the saver's own thread.
  if (gestureSaver_ && gestureSaver_->OnMainUnitInput(dwShortMsg) && IsMainUnit()) gestureSaver_->RequestSave(true);
  return hr;
}

HRESULT CSurfaceBase::MidiInLongMsg(DWORD cbLongMsg, BYTE* pbLongMsg) {
  // A message over the limit is recorded by its length with a null pointer, so its bytes are not
  // touched here.
  const CFlightRecorder::Entry entry(recorder_);
  // Never more than the router itself would read of the host's buffer.
  if (recorder_)
    recorder_->RecordBytes(TraceKind::kMidiInLong, TraceUnit(),
                           cbLongMsg <= CMidiInputRouter::kMaxLongMessage ? pbLongMsg : nullptr, cbLongMsg);
  return Guarded([&] {
    MixerPass pass(host_);
    router_.OnLongMessage(cbLongMsg, pbLongMsg);
    return S_OK;
  });
}

HRESULT CSurfaceBase::Connect(IUnknown* pUnknown, HWND) {
  const CFlightRecorder::Entry entry(recorder_);
  if (recorder_) recorder_->Record(TraceKind::kConnect, TraceUnit());
  return Guarded([&] {
    MixerPass pass(host_);
    // Taken before the structure lock here and in Disconnect; reversing the order in one of them
    // could deadlock the two.
    LockGuard guard(lock_);
    CSurfaceHub* hub = &Hub();
    LockGuard structure(hub->StructureLock());
    // A second Connect without Disconnect is still one connection.
    hub->Connect(pUnknown, !hubConnected_);
    // Set before the queries below: if the host offers no MIDI output, Connect fails but the hub's
    // connection is still given back by Disconnect or LeaveHub.
    hubConnected_ = true;
    ComPtr<IHostMidiOut> midiOut;
    KX_RETURN_IF_FAILED(QueryTo(pUnknown, IID_IHostMidiOut, &midiOut));
    // A replay's host keeps the time of the trace; no other host answers.
    ComPtr<IKX4410ReplayClock> replayClock;
    // The result is ignored on purpose; a null replayClock means the unit keeps its present clock.
    QueryTo(pUnknown, IID_IKX4410ReplayClock, &replayClock);
    {
      LockGuard output(midiOutLock_);
      midiOut_ = std::move(midiOut);
      if (replayClock) {
        // The clock is in place before the budget is pointed at it.
        hostClock_.Swap(replayClock);
        budget_.UseClock(hostClock_);
      }
    }
    // Comes last, when the port is set, and outside midiOutLock_, which every send takes for
    // itself.
    SetUpUnit();
    return S_OK;
  });
}

HRESULT CSurfaceBase::Disconnect() {
  // Optional so that it can be closed by hand before the save request, while the function goes on
  // to return hr.
  std::optional<CFlightRecorder::Entry> entry(std::in_place, recorder_);
  if (recorder_) recorder_->Record(TraceKind::kDisconnect, TraceUnit());
  const HRESULT hr = Guarded([&] {
    MixerPass pass(host_);
    LockGuard guard(lock_);
    CSurfaceHub* hub = &Hub();
    LockGuard structure(hub->StructureLock());
    // Must come before the port is taken away; after that every send returns E_FAIL.
    BlankDisplay();
    ComPtr<IHostMidiOut> released;
    ComPtr<IKX4410ReplayClock> releasedClock;
    {
      LockGuard output(midiOutLock_);
      // The port is moved out under the lock and released after it, so the host's Release does not
      // run with midiOutLock_ held.
      released.Swap(midiOut_);
      if (hostClock_.InUse()) {
        // Reverse of Connect: the budget goes back to the module's clock before the replay clock
        // is removed from under it.
        budget_.UseClock(context_.OutputClock());
        hostClock_.Swap(releasedClock);
      }
    }
    released.Reset();
    // Only a connected object counts down: another unit may still be using the interfaces.
    if (hubConnected_) hub->Disconnect();
    hubConnected_ = false;
    return S_OK;
  });
  entry.reset();
  // After every lock is released; the file is written on the saver's thread.
  if (CTraceSaver* saver = context_.TraceSaver()) saver->RequestSave(false);
  return hr;
}

HRESULT CSurfaceBase::RefreshSurface(DWORD fdwRefresh, DWORD dwCookie) {
  const CFlightRecorder::Entry entry(recorder_);
  if (recorder_) recorder_->Record(TraceKind::kRefresh, TraceUnit(), fdwRefresh, dwCookie);
  return Guarded([&] {
    MixerPass pass(host_);
    const HRESULT result = Hub().DispatchRefresh(fdwRefresh, dwCookie, this, refreshes_);
    // The unit's own refresh follows the hub's dispatch and does not affect the result returned.
    if (fdwRefresh & kRefreshBindings) RefreshUnit();
    return result;
  });
}

HRESULT CSurfaceBase::GetNoEchoMask(WORD* pwMask, BOOL* pbNoEchoSysx) {
  if (!pwMask || !pbNoEchoSysx) return E_POINTER;
  *pwMask = 0x8000;
  *pbNoEchoSysx = FALSE;
  return S_OK;
}

HRESULT CSurfaceBase::GetSizeMax(ULARGE_INTEGER* pcbSize) {
  if (!pcbSize) return E_POINTER;
  // A fixed upper bound, not a measured size; the main unit's two blocks take 408 bytes with 28
  // states.
  pcbSize->QuadPart = 4096;
  return S_OK;
}

// Counting and fetching the port share one hold of the lock, and the returned reference keeps the
// port alive if Disconnect runs before the send. Bytes are charged before the host is called,
// whatever it answers; without a port nothing is charged.
ComPtr<IHostMidiOut> CSurfaceBase::CountedMidiOut(uint32_t bytes) {
  LockGuard output(midiOutLock_);
  if (midiOut_) budget_.Count(bytes);
  return midiOut_;
}

HRESULT CSurfaceBase::SendShort(DWORD message) {
  ComPtr<IHostMidiOut> midiOut = CountedMidiOut(ShortMessageWireLength(message));
  const HRESULT hr = midiOut ? midiOut->MidiOutShortMsg(Sender(), message) : E_FAIL;
  // Recorded after the call because the record carries its result, including the E_FAIL of a unit
  // without a port.
  if (recorder_) recorder_->RecordShort(TraceKind::kMidiOutShort, TraceUnit(), message, static_cast<uint32_t>(hr));
  return hr;
}

HRESULT CSurfaceBase::SendLong(DWORD length, const BYTE* bytes) {
  ComPtr<IHostMidiOut> midiOut = CountedMidiOut(length);
  // midiOutLock_ is already free here, so a host that calls back during the send does not meet it.
  const HRESULT hr = midiOut ? midiOut->MidiOutLongMsg(Sender(), length, bytes) : E_FAIL;
  if (recorder_)
    recorder_->RecordBytes(TraceKind::kMidiOutLong, TraceUnit(), bytes, length, 0, 0, 0, static_cast<uint32_t>(hr));
  return hr;
}

bool CSurfaceBase::MaySend(uint32_t bytes) {
  // Connect and Disconnect exchange the budget's clock under this same lock.
  LockGuard output(midiOutLock_);
  return budget_.MaySend(bytes);
}
