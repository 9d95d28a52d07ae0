// A host that answers the module's calls with fixed values and counts them: the cost it adds to
// a measurement is a plain counter increment per call (each thread counts into a block of its
// own, so no locked instruction). Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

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

  uint64_t Count(HostCall call) const { return Sum(static_cast<int>(call)); }
  uint64_t MidiBytes() const { return Sum(kBytesSlot); }

  // Moves the cookies requested since the last call into `out` (up to capacity); the count.
  size_t TakeCookies(DWORD* out, size_t capacity);

  // The volume of track 0 and the name of track 0, as the user would change them.
  void SetTrackZeroVolume(float value) { volume_.store(value, std::memory_order_relaxed); }
  void SetTrackZeroRenamed(bool renamed) { renamed_.store(renamed, std::memory_order_relaxed); }
  // Every call then takes one lock of the host's, as a host whose mixer serialises its callers.
  void SetSerialised(bool serialised) { serialised_.store(serialised, std::memory_order_relaxed); }

 private:
  friend struct HostFacets;
  static constexpr int kBytesSlot = static_cast<int>(HostCall::kCount);
  static constexpr int kSlots = kBytesSlot + 1;
  static constexpr int kBlocks = 16;
  // One thread's counts: written by that thread alone, read by any.
  struct alignas(64) Block {
    std::atomic<uint64_t> slots[kSlots] = {};
  };

  void Counted(HostCall call, uint64_t bytes = 0) {
    if (serialised_.load(std::memory_order_relaxed)) {
      std::lock_guard<std::mutex> guard(callLock_);
      Add(static_cast<int>(call), 1);
      if (bytes) Add(kBytesSlot, bytes);
      return;
    }
    Add(static_cast<int>(call), 1);
    if (bytes) Add(kBytesSlot, bytes);
  }
  void Add(int slot, uint64_t amount) {
    Block* block = ThisThreadsBlock();
    if (block) {
      block->slots[slot].store(block->slots[slot].load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    } else {
      overflow_.slots[slot].fetch_add(amount, std::memory_order_relaxed);
    }
  }
  // Null once every block is taken: such threads share one counted with locked increments.
  Block* ThisThreadsBlock();
  uint64_t Sum(int slot) const;
  HRESULT Query(REFIID iid, void** object);

  const uint64_t id_;
  Block blocks_[kBlocks];
  Block overflow_;
  std::atomic<int> blocksTaken_{0};
  std::atomic<std::thread::id> owners_[kBlocks] = {};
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
