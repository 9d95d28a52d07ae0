// The simulated host: one COM object answering the six host interfaces, over plain models that a
// test reads and sets directly. The object belongs to the test (it is not deleted by Release);
// it counts the references the module takes so that a test can check each one was released.
//
//   SimHost host({.tracks = 24, .auxes = 0, .mains = 2, .buses = 4});
//   unit->Connect(host.Unknown(), nullptr);
//   host.Surface(unit).Line(VirtualSurface::kUpper);
//   host.Faults().FailCall(HostMethod::GetParam, E_FAIL, 3);
//   unit->Disconnect(); ... EXPECT_EQ(host.RefCount(), 0);
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_interfaces.h"
#include "host/surface_interfaces.h"
#include "platform/critical_section.h"
#include "sim/din_link.h"
#include "sim/host_faults.h"
#include "sim/sim_commands.h"
#include "sim/sim_mixer.h"
#include "sim/sim_refresh.h"
#include "sim/sim_transport.h"
#include "sim/virtual_surface.h"

class SimHost {
 public:
  explicit SimHost(const ProjectLayout& layout = {});
  ~SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  // The host object's identity, for Connect. No reference is added.
  IUnknown* Unknown();

  SimMixer& Mixer() { return mixer_; }
  SimTransport& Transport() { return transport_; }
  SimCommands& Commands() { return commands_; }
  SimKeyboard& Keyboard() { return keyboard_; }
  SimRefresh& Refresh() { return refresh_; }
  HostFaults& Faults() { return faults_; }

  // The hardware of the unit that sends as `sender` (its IControlSurface pointer); created on
  // first use, so a test may look before anything was sent.
  VirtualSurface& Surface(IUnknown* sender);
  VirtualSurface& Surface(IControlSurface* unit) { return Surface(static_cast<IUnknown*>(unit)); }
  // From now on every unit's output goes through a DIN link of its own on clock (which must
  // outlive the host), before its hardware sees it. Call it before anything is sent.
  void UseDinLinks(MonotonicClock& clock, uint32_t bytesPerSecond = DinLink::kDinBytesPerSecond);
  // The link of the unit that sends as `sender`; null without links or before it sent.
  DinLink* Link(IUnknown* sender);
  DinLink* Link(IControlSurface* unit) { return Link(static_cast<IUnknown*>(unit)); }
  // Senders in the order they first sent.
  std::vector<IUnknown*> Senders() const;

  // References the module holds on the host object, in total and net through one interface
  // (COM allows releasing through another interface than the one AddRef'd, so a single
  // interface's count may go negative while the total stays right).
  long RefCount() const;
  long RefCount(HostInterface which) const;
  // Release calls made while no reference was outstanding.
  uint32_t OverReleases() const;
  // Successful QueryInterface calls for an interface.
  uint32_t QueryCount(HostInterface which) const;
  // Calls of a host method, failed ones included.
  uint32_t CallCount(HostMethod method) const { return faults_.CallCount(method); }

  // Runs at the start of every host call, on the calling thread; null for none. Set it while
  // no call is in flight.
  void SetCallHook(std::function<void(HostMethod)> hook) { callHook_ = std::move(hook); }
  // Sees every MIDI message that reached a unit's hardware, on the sending thread: a short one
  // with bytes null. Set it while no call is in flight.
  using OutputHook = std::function<void(IUnknown* sender, DWORD message, const BYTE* bytes, DWORD length)>;
  void SetOutputHook(OutputHook hook) { outputHook_ = std::move(hook); }

  // Forgets every model's and surface's log; the state (values, positions, LEDs) stays.
  void ClearLogs();

  // Every unit's hardware, for failure messages and the demo.
  std::string Render() const;

 private:
  template <typename I, HostInterface W>
  class Facet;
  class UnknownFacet;
  class MidiOutFacet;
  class CommandsFacet;
  class KeyboardFacet;
  class MixerFacet;
  class TransportFacet;
  class RefreshFacet;

  HRESULT QueryInterface(REFIID iid, void** object);
  ULONG AddRef(HostInterface which);
  ULONG Release(HostInterface which);
  // A configured failure of this call, if any; counts the call.
  std::optional<HRESULT> Fails(HostMethod method) {
    if (callHook_) callHook_(method);
    return faults_.OnCall(method);
  }
  HRESULT CopyText(const std::string& text, LPSTR buffer, DWORD* length) const;

  SimMixer mixer_;
  SimTransport transport_;
  SimCommands commands_;
  SimKeyboard keyboard_;
  SimRefresh refresh_;
  HostFaults faults_;
  std::function<void(HostMethod)> callHook_;
  OutputHook outputHook_;

  std::unique_ptr<UnknownFacet> unknown_;
  std::unique_ptr<MidiOutFacet> midiOut_;
  std::unique_ptr<CommandsFacet> commandsFacet_;
  std::unique_ptr<KeyboardFacet> keyboardFacet_;
  std::unique_ptr<MixerFacet> mixerFacet_;
  std::unique_ptr<TransportFacet> transportFacet_;
  std::unique_ptr<RefreshFacet> refreshFacet_;

  std::atomic<long> total_{0};
  std::atomic<long> counts_[kHostInterfaceCount] = {};
  std::atomic<uint32_t> queries_[kHostInterfaceCount] = {};
  std::atomic<uint32_t> overReleases_{0};

  // The sender's link, made at its first message; null without links.
  DinLink* LinkFor(IUnknown* sender);

  // Guards surfaces_, senders_ and the links; the surfaces and links guard themselves.
  mutable CriticalSection surfacesLock_;
  std::map<IUnknown*, std::unique_ptr<VirtualSurface>> surfaces_;
  MonotonicClock* linkClock_ = nullptr;
  uint32_t linkBytesPerSecond_ = DinLink::kDinBytesPerSecond;
  std::map<IUnknown*, std::unique_ptr<DinLink>> links_;
  std::vector<IUnknown*> senders_;
};
