// A host that answers the module's calls with fixed values and counts them: the cost it adds to
// a measurement is a counter increment per call. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "host/host_interfaces.h"

enum class HostCall : int {
  AddRef,
  Release,
  GetStripCount,
  GetStripName,
  GetParamName,
  SetParam,
  GetParam,
  GetParamText,
  TouchParam,
  SetArm,
  GetArm,
  GetTransportState,
  GetTime,
  OtherTransport,
  Commands,
  Keyboard,
  RequestRefresh,
  RequestFullRefresh,
  MidiOutShort,
  MidiOutLong,
  kCount
};

const char* HostCallName(HostCall call);

class CountingHost {
 public:
  static constexpr DWORD kTracks = 128;
  static constexpr DWORD kBuses = 8;
  static constexpr DWORD kMains = 2;

  CountingHost();
  ~CountingHost();
  CountingHost(const CountingHost&) = delete;
  CountingHost& operator=(const CountingHost&) = delete;

  // The object given to Connect; owned by this host, not by its references.
  IUnknown* Unknown();

  uint64_t Count(HostCall call) const { return counts_[static_cast<int>(call)].load(std::memory_order_relaxed); }
  uint64_t MidiBytes() const { return midiBytes_.load(std::memory_order_relaxed); }

  // Moves the cookies requested since the last call into `out` (up to capacity); the count.
  size_t TakeCookies(DWORD* out, size_t capacity);

  // The volume of track 0 and the name of track 0, as the user would change them.
  void SetTrackZeroVolume(float value) { volume_.store(value, std::memory_order_relaxed); }
  void SetTrackZeroRenamed(bool renamed) { renamed_.store(renamed, std::memory_order_relaxed); }
  // Every call then takes one lock of the host's, as a host whose mixer serialises its callers.
  void SetSerialised(bool serialised) { serialised_.store(serialised, std::memory_order_relaxed); }

 private:
  friend struct HostFacets;
  void Counted(HostCall call) {
    if (serialised_.load(std::memory_order_relaxed)) {
      std::lock_guard<std::mutex> guard(callLock_);
      counts_[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed);
      return;
    }
    counts_[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed);
  }
  HRESULT Query(REFIID iid, void** object);

  std::atomic<uint64_t> counts_[static_cast<int>(HostCall::kCount)] = {};
  std::atomic<uint64_t> midiBytes_{0};
  std::atomic<float> volume_{0.0f};
  std::atomic<bool> renamed_{false};
  std::atomic<bool> serialised_{false};
  std::mutex callLock_;
  // Guards cookies_ and cookieCount_.
  std::mutex cookieLock_;
  static constexpr size_t kCookieCapacity = 8192;
  DWORD cookies_[kCookieCapacity] = {};
  size_t cookieCount_ = 0;
  std::unique_ptr<struct HostFacets> facets_;
};
