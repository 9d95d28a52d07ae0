/*
 * Keeps the units of one surface in a row, gives each its block of eight strip numbers, and shares
 * one counted host connection among them. Units join and leave the list, and a departure shifts
 * later units down so that the numbers stay gapless. A refresh comes in through a unit and is
 * walked under the same lock that guards the list and the connection count, so neither changes in
 * mid-walk. Host commands, keys, settings and jog modes are passed on to helpers that work on the
 * connection, the state registry or the transport section.
 */
#include "server/surface_hub.h"

#include <type_traits>

#include "host/flight_recorder.h"
#include "host/host_numbers.h"
#include "host/host_operations.h"
#include "host/mixer_pass.h"
#include "midi/refresh_listener.h"
#include "params/param_binding.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "server/settings_persistence.h"
#include "server/surface_base.h"
#include "server/surface_states.h"
#include "server/trace_saver.h"

// Members are built in the order the class declares them, which puts the timer before the
// transport section that is handed a reference to it.
CSurfaceHub::CSurfaceHub(CHostConnection& connection, CStateRegistry& registry, CRefreshListenerSet& refreshes,
                         CFunctionKeyTable& functionKeys, CTraceSaver* traceSaver,
                         std::unique_ptr<MultimediaTimer> timer)
    : connection_(connection),
      registry_(registry),
      refreshes_(refreshes),
      functionKeys_(functionKeys),
      traceSaver_(traceSaver),
      timer_(timer ? std::make_unique<CTickTimer>(std::move(timer)) : std::make_unique<CTickTimer>()),
      transportSection_(std::make_unique<CTransportSection>(*timer_, refreshes, registry)),
      states_(CreateSurfaceStates(registry, refreshes)) {}

// The states are popped one by one because a vector promises no order for destroying its elements.
CSurfaceHub::~CSurfaceHub() {
  // States go in reverse construction order, then the transport (which leaves the timer), then
  // the timer, which stops and waits for a tick in flight.
  while (!states_.empty()) states_.pop_back();
  transportSection_.reset();
  timer_.reset();
}

// What a saved trace's header shows. Asked whenever the module records, folder or not: a replay
// plays a trace against a module whose settings may not be the recording one's (on Windows they
// are the user's registry), and the calls a Connect makes must not depend on them.
void CSurfaceHub::RecordHostCounts() {
  // Runs under lock_ from Connect, once the mixer and commands have been queried. A count the host
  // fails to give is left as HostCounts initialises it.
  CFlightRecorder* recorder = connection_.Recorder();
  if (!recorder) return;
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
  // Read after the queries above, so anything they add to the recording lies before this mark.
  counts.connectSequence = recorder->Recorded();
  recorder->SetHostCounts(counts);
  // Until the saver is started its RequestSave does nothing; starting it again on a later
  // connection has no effect.
  if (traceSaver_ && traceSaver_->CanSave()) traceSaver_->Start();
}

// The caller holds lock_ and has already updated unitCount_. One unit gives a maximum of 8, two
// give 16: one above the highest strip number in use.
void CSurfaceHub::SetSelectMaxima() {
  const int32_t maximum = unitCount_ * kStripsPerUnit;
  for (int32_t id : {STATE_CTRL_SELECT, STATE_SHIFT_SELECT})
    if (CSurfaceState* state = FindState(id)) state->SetRange(state->RangeMin(), maximum);
}

// The first unit gets 0, the second 8, the third 16. A null unit or a seventeenth one gets 128,
// which no listed unit can have.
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
    // With units at 0, 8 and 16, removing the second moves the third into its slot and gives it 8;
    // nextStrip_ drops from 24 to 16 for the next to join. unitCount_ must keep its old value
    // until the loop ends, as the renumbering test relies on it.
    for (int i = removed; i < kMaxUnits; ++i) {
      units_[i] = i + 1 < kMaxUnits ? units_[i + 1] : nullptr;
      if (units_[i] && i + 1 < unitCount_) units_[i]->SetUnitOffset(offsets[i]);
    }
    --unitCount_;
    nextStrip_ -= kStripsPerUnit;
    SetSelectMaxima();
  }
  // Asked once this function's own hold on lock_ has ended, since a refresh arriving on another
  // thread needs that lock.
  if (const ComPtr<IHostRefresh> refresh = Refresh()) refresh->RequestFullRefresh(0);
}

int CSurfaceHub::UnitCount() {
  LockGuard guard(lock_);
  return unitCount_;
}

// A failed query returns with the connection still counted and connected_ set; Disconnect undoes
// both. Default function keys go in only when this call acquired the commands interface, even if a
// later query fails.
HRESULT CSurfaceHub::Connect(IUnknown* hostObject, bool newConnection) {
  LockGuard guard(lock_);
  if (newConnection) ++connectCount_;
  connected_.store(true, std::memory_order_release);
  bool commandsAcquired = false;
  KX_RETURN_IF_FAILED(connection_.AcquireCommands(hostObject, &commandsAcquired));
  if (commandsAcquired) functionKeys_.InstallDefaults();
  KX_RETURN_IF_FAILED(connection_.AcquireOthers(hostObject));
  if (newConnection) RecordHostCounts();
  return S_OK;
}

HRESULT CSurfaceHub::Disconnect() {
  LockGuard guard(lock_);
  // With two connections the first Disconnect only lowers the count; the second clears the flag,
  // then lets the interfaces go. A call at zero releases again but cannot wrap the count.
  if (connectCount_ <= 1) {
    connected_.store(false, std::memory_order_release);
    connection_.ReleaseAll();
  }
  if (connectCount_ > 0) --connectCount_;
  return S_OK;
}

HRESULT CSurfaceHub::DispatchRefresh(DWORD fdwRefresh, DWORD dwCookie, CSurfaceBase* unit,
                                     CRefreshListenerSet& unitListeners) {
  LockGuard guard(lock_);
  if (!IsConnected()) return S_FALSE;
  MixerPass pass(connection_);
  // The unitCount_ test keeps a null unit from matching an empty first slot. When the first unit
  // leaves, its successor moves into slot 0 and takes over the module's listeners.
  refreshes_.RefreshUnit(fdwRefresh, dwCookie, unitListeners, unitCount_ > 0 && unit == units_[0]);
  return S_OK;
}

HRESULT CSurfaceHub::GetMixer(IHostMixer** out) { return connection_.CopyTo(&CHostConnection::Mixer, out); }
HRESULT CSurfaceHub::GetTransport(IHostTransport** out) { return connection_.CopyTo(&CHostConnection::Transport, out); }
HRESULT CSurfaceHub::GetCommands(IHostCommands** out) { return connection_.CopyTo(&CHostConnection::Commands, out); }
HRESULT CSurfaceHub::GetKeyboard(IHostKeyboard** out) { return connection_.CopyTo(&CHostConnection::Keyboard, out); }
HRESULT CSurfaceHub::GetRefresh(IHostRefresh** out) { return connection_.CopyTo(&CHostConnection::Refresh, out); }

HRESULT CSurfaceHub::DoCommand(DWORD commandId) { return RunHostCommand(connection_, commandId); }
HRESULT CSurfaceHub::SendKey(DWORD virtualKey, DWORD action) { return SendHostKey(connection_, virtualKey, action); }
HRESULT CSurfaceHub::KeyboardCommand(DWORD value) { return RunKeyboardCommand(connection_, value); }
// The leading :: reaches the free function, which the member of the same name would otherwise
// hide.
HRESULT CSurfaceHub::ClearParamOnAllTracks(DWORD paramType) { return ::ClearParamOnAllTracks(connection_, paramType); }

int CSurfaceHub::IsTrackFlagSet(DWORD kind, DWORD strip) { return TrackFlagSet(connection_, kind, strip) ? 1 : 0; }

CSurfaceState* CSurfaceHub::FindState(int32_t id) { return registry_.Find(id); }

DWORD CSurfaceHub::GetHostStripKind() { return ShownHostStripKind(registry_); }

// Also -1 when the kind shown is neither tracks nor buses.
int32_t CSurfaceHub::GetBankStart() {
  CSurfaceState* kind = FindState(STATE_STRIP_KIND);
  if (!kind) return -1;
  const int32_t shown = kind->GetValue();
  if (shown != kShowsTracks && shown != kShowsBuses) return -1;
  CSurfaceState* bank = FindState(shown == kShowsTracks ? STATE_TRACK_BANK : STATE_BUS_BANK);
  return bank ? bank->GetValue() : -1;
}

HRESULT CSurfaceHub::SetJogMode(int mode) { return transportSection_->SetJogMode(mode); }

// Both results are success codes, so a caller must compare with S_OK; SUCCEEDED is true either
// way.
HRESULT CSurfaceHub::IsDirty() { return registry_.IsDirty() ? S_OK : S_FALSE; }

HRESULT CSurfaceHub::Load(IStream* stream) { return LoadSettings(stream, registry_, *this); }

// The dirty flag is never cleared, whatever clearDirty asks.
HRESULT CSurfaceHub::Save(IStream* stream, BOOL) { return SaveSettings(stream, registry_, *this); }
