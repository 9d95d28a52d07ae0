// The module played as a host plays it, for the browser surface: the module loaded from its file,
// a main unit and up to three expansion units connected to a simulated host, one thread that
// delivers the hardware's MIDI input from a bounded queue, and one that refreshes the units on the
// host's timer and publishes what the hardware shows.
//
// Threads: Submit, the host edits and the view calls come from any thread (the web server's);
// the input thread is the only caller of MidiInShortMsg and the refresh thread the only caller of
// RefreshSurface and GetStatusText.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "sim/sim_host.h"

struct SurfaceOptions {
  int units = 2;  // 1..4: the main unit and units − 1 expansion units
  DWORD tracks = 24;
  DWORD buses = 4;
  DWORD mains = 2;
  // Restored before Connect when it exists, saved at Stop; empty for none.
  std::string settingsFile;
  // Messages waiting for the input thread; a submission that does not fit is refused whole.
  size_t inputCapacity = 4096;
  std::chrono::milliseconds refreshPeriod{33};
  // The module's file; empty for the one beside this program.
  std::string modulePath;
};

// The bounds of what the page may ask of the host.
inline constexpr DWORD kMaxStripsPerKind = 256;
inline constexpr size_t kMaxNameLength = 32;

enum class Submitted { Queued, Full, NoSuchUnit };

// One message of the MIDI monitor: into the module from the hardware, or out of it to a unit.
struct MonitorEntry {
  uint64_t seq = 0;
  int unit = 0;
  bool in = false;
  VirtualSurface::Message message;
  int64_t milliseconds = 0;  // since the session started
};

class SurfaceSession {
 public:
  explicit SurfaceSession(SurfaceOptions options);
  ~SurfaceSession();
  SurfaceSession(const SurfaceSession&) = delete;
  SurfaceSession& operator=(const SurfaceSession&) = delete;

  // Loads the module, creates the units, restores the settings, connects the units and starts
  // the threads. On failure *error says why and nothing is left running.
  bool Start(std::string* error);
  // Stops the threads, saves the settings, disconnects and releases the units. True when the
  // module released every host reference and could be unloaded; *report says what happened.
  // Runs once; later calls return the first result.
  bool Stop(std::string* report);

  int UnitCount() const { return static_cast<int>(units_.size()); }

  // Queues hardware messages for one unit, all of them or none.
  Submitted Submit(int unit, const std::vector<DWORD>& messages);
  // While held the input thread leaves the queue alone (tests fill it this way).
  void HoldInput(bool held);

  // Host-side edits, as a user of the host makes them; false for a strip or kind that does not
  // exist or a value out of range (nothing changes then).
  bool RenameStrip(DWORD kind, DWORD strip, const std::string& latin1Name);
  bool AddStrip(DWORD kind);
  bool SetHostParam(DWORD kind, DWORD strip, DWORD type, float value);

  struct View {
    uint64_t stateSeq = 0;
    std::shared_ptr<const std::string> state;  // JSON
    uint64_t monitorSeq = 0;                   // of the newest entry
    std::vector<MonitorEntry> monitor;         // oldest first
  };
  // The current state and the monitor entries after `afterMonitorSeq` (at most the newest
  // `backlog`).
  View Current(uint64_t afterMonitorSeq, size_t backlog) const;
  // Waits until the state is newer than stateSeq or an entry newer than monitorSeq exists, or
  // the session stops, or the timeout passes; false when nothing new came.
  bool WaitForChange(uint64_t stateSeq, uint64_t monitorSeq, std::chrono::milliseconds timeout) const;
  bool Stopping() const { return stopping_.load(); }

  // For tests: the hardware of a unit, the host.
  VirtualSurface& Surface(int unit) { return host_.Surface(units_[static_cast<size_t>(unit)].Get()); }
  SimHost& Host() { return host_; }

  static constexpr size_t kMonitorLength = 500;

 private:
  struct Input {
    int unit;
    DWORD message;
  };

  void InputLoop();
  void RefreshLoop();
  void Publish();
  std::string BuildState();
  void Record(int unit, bool in, VirtualSurface::Message message);
  void Wake();

  SurfaceOptions options_;
  SimHost host_;
  std::unique_ptr<DynamicLibrary> module_;
  std::vector<ComPtr<IControlSurface>> units_;
  std::chrono::steady_clock::time_point started_;
  bool running_ = false;
  bool stopped_ = false;
  bool stopResult_ = false;
  std::string stopReport_;
  std::atomic<bool> stopping_{false};

  // Guards the ring of inputs and held_; inputReady_ wakes the input thread.
  std::mutex inputLock_;
  std::condition_variable inputReady_;
  std::vector<Input> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
  bool held_ = false;

  // Guards dirty_; wake_ brings the refresh thread forward to publish at once.
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool dirty_ = false;

  // Guards the published state and the monitor; changed_ wakes the page's event streams.
  mutable std::mutex viewLock_;
  mutable std::condition_variable changed_;
  uint64_t stateSeq_ = 0;
  std::shared_ptr<const std::string> state_;
  std::deque<MonitorEntry> monitor_;
  uint64_t monitorSeq_ = 0;

  std::thread input_;
  std::thread refresh_;
};
