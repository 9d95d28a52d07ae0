// What one loaded module shares between its units: made at module start, destroyed at module
// end. Everything below is handed the part it needs when it is built; only the entry points and
// the class factories find the context itself. A test makes one of its own and throws it away.
#pragma once

#include <memory>

#include "host/flight_recorder.h"
#include "host/host_connection.h"
#include "host/replay_clock.h"
#include "midi/refresh_listener.h"
#include "params/state_registry.h"
#include "params/strip_reset.h"
#include "platform/monotonic_clock.h"
#include "platform/multimedia_timer.h"
#include "platform/user_settings.h"
#include "server/function_key_table.h"
#include "server/surface_hub.h"
#include "server/trace_saver.h"

class CModuleContext {
 public:
  // The settings as read once at module start; the clock must outlive the context. traceSlots
  // other than 0 sizes the recorder's ring instead of its level (a harness that makes a context
  // per input wants a small one). A timer given drives the repeat keys instead of the system's
  // (a harness that ticks them itself).
  explicit CModuleContext(const UserSettings& settings = UserSettings(), MonotonicClock* clock = nullptr,
                          size_t traceSlots = 0, std::unique_ptr<MultimediaTimer> timer = nullptr);
  ~CModuleContext();
  CModuleContext(const CModuleContext&) = delete;
  CModuleContext& operator=(const CModuleContext&) = delete;

  CSurfaceHub& Hub() { return hub_; }
  // The host as every control reaches it: one identity, so that a pass's mixer reference serves
  // every control the pass reaches.
  HostAccess& Host() { return connection_; }
  CStateRegistry& States() { return registry_; }
  CRefreshListenerSet& Refreshes() { return refreshes_; }
  CStripResetChannel& StripResets() { return stripResets_; }
  CFunctionKeyTable& FunctionKeys() { return functionKeys_; }
  const UserSettings& Settings() const { return settings_; }
  MonotonicClock& Clock() { return *clock_; }
  // What a unit paces its output by: the clock, whose readings go into the trace at the full level.
  MonotonicClock& OutputClock() { return tracedClock_ ? *tracedClock_ : *clock_; }
  // Both null at trace level 0; without a trace folder the saver saves nothing.
  CFlightRecorder* Recorder() { return recorder_.get(); }
  CTraceSaver* TraceSaver() { return traceSaver_.get(); }

 private:
  // Declared in the order they are needed; destroyed the other way round, so the hub's states
  // leave the registry and the refresh set before those go.
  const UserSettings settings_;
  SystemMonotonicClock systemClock_;
  MonotonicClock* const clock_;
  // Before everything that records, so that it goes last.
  const std::unique_ptr<CFlightRecorder> recorder_;
  const std::unique_ptr<CTraceSaver> traceSaver_;
  const std::unique_ptr<CTracedClock> tracedClock_;
  CHostConnection connection_{recorder_.get()};
  // One order for every engine object of the module, states and bindings alike: both listen to
  // the same templates.
  CCreationOrder order_;
  CStateRegistry registry_{&order_};
  CStripResetChannel stripResets_;
  CRefreshListenerSet refreshes_{connection_, &order_};
  CFunctionKeyTable functionKeys_{connection_};
  CSurfaceHub hub_;
};
