#include "server/surface_hub.h"

#include <type_traits>

#include "host/flight_recorder.h"
#include "host/host_numbers.h"
#include "host/host_operations.h"
#include "host/mixer_pass.h"
#include "host/recording_host.h"
#include "midi/refresh_listener.h"
#include "params/param_binding.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/surface_state.h"
#include "platform/process_singleton.h"
#include "platform/user_settings.h"
#include "server/settings_persistence.h"
#include "server/surface_base.h"
#include "server/surface_states.h"
#include "server/trace_saver.h"

CSurfaceHub* GetHub() { return ProcessSingleton<CSurfaceHub>::Get(); }

namespace {

// At the full trace level the hub holds the host's interfaces wrapped, so every call is recorded.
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

void CSurfaceHub::Create() { ProcessSingleton<CSurfaceHub>::Create(); }
void CSurfaceHub::Destroy() { ProcessSingleton<CSurfaceHub>::Destroy(); }

CSurfaceHub::CSurfaceHub()
    : timer_(std::make_unique<CTickTimer>()),
      transportSection_(std::make_unique<CTransportSection>(*timer_, *this)),
      states_(CreateSurfaceStates(*this)) {}

CSurfaceHub::~CSurfaceHub() {
  // States go in reverse construction order, then the transport (which leaves the timer), then
  // the timer, which stops and waits for a tick in flight.
  while (!states_.empty()) states_.pop_back();
  transportSection_.reset();
  timer_.reset();
}

void CSurfaceHub::SetUpTrace(const UserSettings& settings, MonotonicClock& clock) {
  traceSaver_.reset();
  recorder_.reset();
  if (settings.traceLevel == 0) return;
  const size_t slots = settings.traceLevel >= 2 ? CFlightRecorder::kFullLevelSlots : CFlightRecorder::kDefaultSlots;
  recorder_ = std::make_unique<CFlightRecorder>(clock, settings.traceLevel, slots);
  traceSaver_ = std::make_unique<CTraceSaver>(*recorder_, clock, settings.traceFolder);
}

// Only what a saved trace's header shows: without a folder the host is asked nothing more.
void CSurfaceHub::RecordHostCounts() {
  if (!recorder_ || !traceSaver_ || !traceSaver_->CanSave()) return;
  CFlightRecorder::HostCounts counts;
  if (const ComPtr<IHostMixer> mixer = Mixer()) {
    for (DWORD kind : {StripKind::kTrack, StripKind::kAux, StripKind::kMain, StripKind::kBus}) {
      DWORD count = 0;
      if (SUCCEEDED(mixer->GetStripCount(kind, &count))) counts.strips[kind] = count;
    }
  }
  if (const ComPtr<IHostCommands> commands = Commands()) {
    DWORD count = 0;
    if (SUCCEEDED(commands->GetCommandCount(&count))) counts.commands = count;
  }
  counts.connectSequence = recorder_->Recorded();
  recorder_->SetHostCounts(counts);
  traceSaver_->Start();
}

void CSurfaceHub::SetSelectMaxima() {
  const int32_t maximum = unitCount_ * kStripsPerUnit;
  for (int32_t id : {STATE_CTRL_SELECT, STATE_SHIFT_SELECT})
    if (CSurfaceState* state = FindState(id)) state->SetRange(state->RangeMin(), maximum);
}

uint32_t CSurfaceHub::RegisterUnit(CSurfaceBase* unit) {
  LockGuard guard(lock_);
  if (!unit || unitCount_ >= kMaxUnits) return kUnregisteredOffset;
  units_[unitCount_++] = unit;
  const uint32_t first = nextStrip_;
  nextStrip_ += kStripsPerUnit;
  SetSelectMaxima();
  return first;
}

void CSurfaceHub::UnregisterUnit(CSurfaceBase* unit) {
  {
    LockGuard guard(lock_);
    int removed = -1;
    for (int i = 0; i < unitCount_; ++i)
      if (units_[i] == unit) removed = i;
    if (removed < 0) return;  // never registered (the list was full): nothing to renumber

    // Each later unit takes its predecessor's numbers as they were before anything moved.
    uint32_t offsets[kMaxUnits] = {};
    for (int i = removed; i < unitCount_; ++i) offsets[i] = units_[i]->GetUnitOffset();
    for (int i = removed; i < kMaxUnits; ++i) {
      units_[i] = i + 1 < kMaxUnits ? units_[i + 1] : nullptr;
      if (units_[i] && i + 1 < unitCount_) units_[i]->SetUnitOffset(offsets[i]);
    }
    --unitCount_;
    nextStrip_ -= kStripsPerUnit;
    SetSelectMaxima();
  }
  if (const ComPtr<IHostRefresh> refresh = Refresh()) refresh->RequestFullRefresh(0);
}

int CSurfaceHub::UnitCount() {
  LockGuard guard(lock_);
  return unitCount_;
}

HRESULT CSurfaceHub::Connect(IUnknown* hostObject, bool newConnection) {
  LockGuard guard(lock_);
  if (newConnection) ++connectCount_;
  connected_.store(true, std::memory_order_release);

  bool commandsAcquired = false;
  auto acquire = [&](auto& held, REFIID iid) -> HRESULT {
    {
      LockGuard interfaces(interfacesLock_);
      if (held) return S_OK;
    }
    std::remove_reference_t<decltype(held)> queried;
    KX_RETURN_IF_FAILED(QueryTo(hostObject, iid, &queried));
    if (recorder_ && recorder_->RecordsHostCalls()) queried = Recorded(std::move(queried), *recorder_);
    LockGuard interfaces(interfacesLock_);
    held = std::move(queried);
    return S_OK;
  };

  {
    bool hadCommands;
    {
      LockGuard interfaces(interfacesLock_);
      hadCommands = static_cast<bool>(commands_);
    }
    KX_RETURN_IF_FAILED(acquire(commands_, IID_IHostCommands));
    commandsAcquired = !hadCommands;
  }
  if (commandsAcquired) functionKeys_.InstallDefaults();
  KX_RETURN_IF_FAILED(acquire(mixer_, IID_IHostMixer));
  KX_RETURN_IF_FAILED(acquire(transport_, IID_IHostTransport));
  KX_RETURN_IF_FAILED(acquire(keyboard_, IID_IHostKeyboard));
  KX_RETURN_IF_FAILED(acquire(refresh_, IID_IHostRefresh));
  if (newConnection) RecordHostCounts();
  return S_OK;
}

HRESULT CSurfaceHub::Disconnect() {
  LockGuard guard(lock_);
  if (connectCount_ <= 1) {
    connected_.store(false, std::memory_order_release);
    // Detach under the leaf lock so no getter copies a pointer being released; release outside it.
    ComPtr<IHostCommands> commands;
    ComPtr<IHostMixer> mixer;
    ComPtr<IHostTransport> transport;
    ComPtr<IHostKeyboard> keyboard;
    ComPtr<IHostRefresh> refresh;
    {
      LockGuard interfaces(interfacesLock_);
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
  if (connectCount_ > 0) --connectCount_;
  return S_OK;
}

HRESULT CSurfaceHub::DispatchRefresh(DWORD fdwRefresh, DWORD dwCookie, CSurfaceBase* unit) {
  LockGuard guard(lock_);
  if (!IsConnected()) return S_FALSE;
  if (unitCount_ > 0 && unit == units_[0]) {
    MixerPass pass(*this);
    if (CRefreshListenerSet* listeners = CRefreshListenerSet::Get()) listeners->RefreshAll(fdwRefresh, dwCookie);
  }
  return S_OK;
}

template <typename I>
HRESULT CSurfaceHub::CopyInterface(const ComPtr<I>& held, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  LockGuard interfaces(interfacesLock_);
  if (!held) return E_UNEXPECTED;
  return held.CopyTo(out);
}

HRESULT CSurfaceHub::GetMixer(IHostMixer** out) { return CopyInterface(mixer_, out); }
HRESULT CSurfaceHub::GetTransport(IHostTransport** out) { return CopyInterface(transport_, out); }
HRESULT CSurfaceHub::GetCommands(IHostCommands** out) { return CopyInterface(commands_, out); }
HRESULT CSurfaceHub::GetKeyboard(IHostKeyboard** out) { return CopyInterface(keyboard_, out); }
HRESULT CSurfaceHub::GetRefresh(IHostRefresh** out) { return CopyInterface(refresh_, out); }

HRESULT CSurfaceHub::DoCommand(DWORD commandId) { return RunHostCommand(*this, commandId); }
HRESULT CSurfaceHub::SendKey(DWORD virtualKey, DWORD action) { return SendHostKey(*this, virtualKey, action); }
HRESULT CSurfaceHub::KeyboardCommand(DWORD value) { return RunKeyboardCommand(*this, value); }
HRESULT CSurfaceHub::ClearParamOnAllTracks(DWORD paramType) { return ::ClearParamOnAllTracks(*this, paramType); }

int CSurfaceHub::IsTrackFlagSet(DWORD kind, DWORD strip) { return TrackFlagSet(*this, kind, strip) ? 1 : 0; }

CSurfaceState* CSurfaceHub::FindState(int32_t id) {
  CStateRegistry* registry = CStateRegistry::Get();
  return registry ? registry->Find(id) : nullptr;
}

DWORD CSurfaceHub::GetHostStripKind() { return ShownHostStripKind(); }

int32_t CSurfaceHub::GetBankStart() {
  CSurfaceState* kind = FindState(STATE_STRIP_KIND);
  if (!kind) return -1;
  const int32_t shown = kind->GetValue();
  if (shown != kShowsTracks && shown != kShowsBuses) return -1;
  CSurfaceState* bank = FindState(shown == kShowsTracks ? STATE_TRACK_BANK : STATE_BUS_BANK);
  return bank ? bank->GetValue() : -1;
}

HRESULT CSurfaceHub::SetJogMode(int mode) { return transportSection_->SetJogMode(mode); }

HRESULT CSurfaceHub::IsDirty() {
  CStateRegistry* registry = CStateRegistry::Get();
  return registry && registry->IsDirty() ? S_OK : S_FALSE;
}

HRESULT CSurfaceHub::Load(IStream* stream) {
  CStateRegistry* registry = CStateRegistry::Get();
  if (!registry) return E_UNEXPECTED;
  return LoadSettings(stream, *registry, *this);
}

// The dirty flag is never cleared, whatever clearDirty asks.
HRESULT CSurfaceHub::Save(IStream* stream, BOOL) {
  CStateRegistry* registry = CStateRegistry::Get();
  if (!registry) return E_UNEXPECTED;
  return SaveSettings(stream, *registry, *this);
}
