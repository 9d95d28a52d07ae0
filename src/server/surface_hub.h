// The hub that every unit of a module shares: the connection to the host, strip numbering,
// surface states, the transport section and the tick timer.
//
// Lock order: the hub's lock_ comes before any binding's or state's lock; the connection's lock is
// a leaf (held only while copying or swapping a pointer, never while calling out). The whole order
// is written down in params/state_registry.h; nothing that runs under a state's or a binding's
// lock takes lock_.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/host_access.h"
#include "host/host_connection.h"
#include "host/host_interfaces.h"
#include "midi/tick_timer.h"
#include "platform/multimedia_timer.h"
#include "platform/com_ptr.h"
#include "platform/critical_section.h"
#include "server/function_key_table.h"
#include "transport/transport_section.h"

class CFlightRecorder;
class CRefreshListenerSet;
class CStateRegistry;
class CSurfaceBase;
class CTraceSaver;
class CSurfaceState;

// Owns the connection to the host: it is the HostAccess every unit's controls are given.
class CSurfaceHub final : public HostAccess {
 public:
  static constexpr int kMaxUnits = 16;
  static constexpr int kStripsPerUnit = 8;
  // Given to a unit that finds the list full: it is not numbered and drives nothing.
  static constexpr uint32_t kUnregisteredOffset = kMaxUnits * kStripsPerUnit;

  // All of them must outlive the hub (the saver may be null); the states it makes join the registry and the refresh set.
  // The repeat keys tick on the system's timer unless one is given.
  CSurfaceHub(CHostConnection& connection, CStateRegistry& registry, CRefreshListenerSet& refreshes,
              CFunctionKeyTable& functionKeys, CTraceSaver* traceSaver = nullptr,
              std::unique_ptr<MultimediaTimer> timer = nullptr);
  ~CSurfaceHub();
  CSurfaceHub(const CSurfaceHub&) = delete;
  CSurfaceHub& operator=(const CSurfaceHub&) = delete;

  // Called by the surface objects' constructors and destructors.
  uint32_t RegisterUnit(CSurfaceBase* unit);
  void UnregisterUnit(CSurfaceBase* unit);
  int UnitCount();

  // newConnection false: an object already counted connects again (only the queries run).
  HRESULT Connect(IUnknown* hostObject, bool newConnection = true);
  HRESULT Disconnect();
  bool IsConnected() const { return connected_.load(std::memory_order_acquire); }
  // S_FALSE while not connected. The first registered unit walks the module's listeners (the bank
  // states and the transport), then every unit walks its own; a cookie's listener answers on
  // whichever unit the host passes it to.
  HRESULT DispatchRefresh(DWORD fdwRefresh, DWORD dwCookie, CSurfaceBase* unit, CRefreshListenerSet& unitListeners);

  // Each hands out an AddRef'd pointer: E_POINTER for a null out pointer, E_UNEXPECTED when the
  // interface is not held. Safe against a Disconnect on another thread.
  HRESULT GetMixer(IHostMixer** out);
  HRESULT GetTransport(IHostTransport** out);
  HRESULT GetCommands(IHostCommands** out);
  HRESULT GetKeyboard(IHostKeyboard** out);
  HRESULT GetRefresh(IHostRefresh** out);

  // HostAccess: the same interfaces as smart pointers, null when not held.
  ComPtr<IHostMixer> Mixer() override { return connection_.Mixer(); }
  ComPtr<IHostTransport> Transport() override { return connection_.Transport(); }
  ComPtr<IHostCommands> Commands() override { return connection_.Commands(); }
  ComPtr<IHostKeyboard> Keyboard() override { return connection_.Keyboard(); }
  ComPtr<IHostRefresh> Refresh() override { return connection_.Refresh(); }
  CFlightRecorder* Recorder() override { return connection_.Recorder(); }

  // Saves traces; null when recording is off.
  CTraceSaver* TraceSaver() { return traceSaver_; }

  HRESULT DoCommand(DWORD commandId);
  HRESULT SendKey(DWORD virtualKey, DWORD action);
  HRESULT KeyboardCommand(DWORD value);
  // Sets the parameter to 0 on every track, stopping at the first failure.
  HRESULT ClearParamOnAllTracks(DWORD paramType);
  // 1 when the track's type-13 flag is above 0.5; 0 for other kinds or without a mixer.
  int IsTrackFlagSet(DWORD kind, DWORD strip);

  CSurfaceState* FindState(int32_t id);
  // 4 (buses) while buses are shown, else 0 (tracks).
  DWORD GetHostStripKind();
  // Bank offset of the strip kind shown; -1 when a state is missing.
  int32_t GetBankStart();
  // mode 1 one measure, 2 one beat, 3 100 or 1000 ticks (SHIFT decides).
  HRESULT SetJogMode(int mode);

  // What the function keys run; the page and the project read and change it.
  CFunctionKeyTable& FunctionKeys() { return functionKeys_; }
  CStateRegistry& States() { return registry_; }
  CRefreshListenerSet& Refreshes() { return refreshes_; }

  HRESULT IsDirty();
  HRESULT Load(IStream* stream);
  HRESULT Save(IStream* stream, BOOL clearDirty);

  // The hub's lock, also held while a unit's controls are built, set up or torn down: refresh
  // walks run under it, so none meets a half-built or half-destroyed listener.
  CriticalSection& StructureLock() { return lock_; }

  CTransportSection& TransportSection() { return *transportSection_; }
  CTickTimer& Timer() { return *timer_; }

 private:
  void SetSelectMaxima();

  void RecordHostCounts();

  CHostConnection& connection_;
  CStateRegistry& registry_;
  CRefreshListenerSet& refreshes_;
  CFunctionKeyTable& functionKeys_;
  CTraceSaver* const traceSaver_;
  // Guards units_, unitCount_, nextStrip_, connectCount_ and serialises connection and refresh.
  CriticalSection lock_;

  CSurfaceBase* units_[kMaxUnits] = {};
  uint8_t unitCount_ = 0;
  uint32_t connectCount_ = 0;
  // The timer first: the transport section repeats on it.
  std::unique_ptr<CTickTimer> timer_;
  std::unique_ptr<CTransportSection> transportSection_;
  std::vector<std::unique_ptr<CSurfaceState>> states_;
  uint32_t nextStrip_ = 0;
  std::atomic<bool> connected_{false};
};

// Holds the hub's structure lock for its scope.
class HubStructureGuard {
 public:
  explicit HubStructureGuard(CSurfaceHub& hub) : guard_(hub.StructureLock()) {}

 private:
  LockGuard guard_;
};
