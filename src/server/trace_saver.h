// Saves the flight recorder's ring to a new file in the user's trace folder, on a thread of its
// own: a request from a host thread (Disconnect, the on-demand gesture on the MIDI thread) only
// marks what to save, so no host thread waits for a disk or holds a lock while one is written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "midi/surface_protocol.h"
#include "platform/com_types.h"

class CFlightRecorder;
class MonotonicClock;

class CTraceSaver {
 public:
  // folder empty: nothing is ever saved, requests are ignored. The output rate goes into each
  // trace's header, so that a replay runs the module at the same rate.
  CTraceSaver(CFlightRecorder& recorder, MonotonicClock& clock, std::string folder, uint32_t wireBytesPerSecond);
  // Writes what was requested, then stops the thread.
  ~CTraceSaver();
  CTraceSaver(const CTraceSaver&) = delete;
  CTraceSaver& operator=(const CTraceSaver&) = delete;

  bool CanSave() const { return !folder_.empty(); }
  // Starts the writer; called where a thread may be made (Connect), not on a hot path.
  void Start();
  // Saves the ring as it is now (events recorded later are left out). Any thread, no allocation
  // and no wait; a request while one is pending widens it to the later end.
  void RequestSave(bool onDemand);
  // Waits until every request made so far is written (tests, demo, module end).
  void Flush();

  // The on-demand gesture: OPTION held alone for kGestureNanoseconds, then released. Fed every
  // short message of the main unit (MIDI thread); true when it asks for a save.
  bool OnMainUnitInput(DWORD message) {
    // Inline: every message of the main unit passes here, nearly all of them neither OPTION nor
    // inside the gesture.
    if (message != kOptionPress && message != kOptionRelease && !optionAlone_.load(std::memory_order_relaxed))
      return false;
    return OnGestureInput(message);
  }
  static constexpr uint64_t kGestureNanoseconds = 3000000000u;
  static constexpr DWORD kOptionPress = SurfaceProtocol::ControlMessage(SurfaceProtocol::kOptionKey, 127);
  static constexpr DWORD kOptionRelease = SurfaceProtocol::ControlMessage(SurfaceProtocol::kOptionKey, 0);

  // The text to show once on the display ("Trace saved", "Trace not saved: ..."), or null;
  // taking it clears it. Refresh thread.
  const char* TakeNotice();
  // Last save's problem for the status text, empty after a good save. Copies under a leaf lock.
  std::string Problem() const;
  uint32_t SavedCount() const { return saved_.load(std::memory_order_acquire); }
  std::string LastFileName() const;

 private:
  bool OnGestureInput(DWORD message);
  void Run();
  void Write(uint64_t end, bool onDemand);

  CFlightRecorder& recorder_;
  MonotonicClock& clock_;
  const std::string folder_;
  const uint32_t wireBytesPerSecond_;

  // Guards started_, stop_, finished_, pendingEnd_, pendingDemand_, requested_, written_, problem_,
  // lastFile_ (leaf; never held while writing).
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::thread thread_;
  bool started_ = false;
  bool stop_ = false;
  bool finished_ = false;
  uint64_t pendingEnd_ = 0;
  bool pendingDemand_ = false;
  uint64_t requested_ = 0;
  uint64_t written_ = 0;
  std::string problem_;
  std::string lastFile_;
  std::atomic<uint32_t> saved_{0};
  uint32_t fileCounter_ = 0;

  // 0 none, 1 saved, 2 not saved: the notice waiting for the display.
  std::atomic<int> notice_{0};
  // The gesture: when OPTION went down (0 while up) and whether anything else came meanwhile.
  std::atomic<uint64_t> optionDownAt_{0};
  std::atomic<bool> optionAlone_{false};
};
