// The module's flight recorder: a ring, allocated once, of the latest events between the
// hardware, the host and the module, in one order for every thread, so that a fault seen on a
// user's desk can be read and replayed after the fact.
//
// Recording is lock-free and allocates nothing: a slot is claimed with one atomic add, which is
// also the event's sequence number, and written under a per-slot version so that a reader copying
// the ring while threads record keeps only whole events. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/critical_section.h"

class MonotonicClock;

enum class TraceKind : uint8_t {
  kNone = 0,
  kMidiInShort,   // a: message
  kMidiInLong,    // bytes
  kMidiOutShort,  // a: message, d: result
  kMidiOutLong,   // bytes, d: result
  kRefresh,       // a: flags, b: cookie, d: result
  kConnect,       // d: result
  kDisconnect,    // d: result
  kLoad,          // a: bytes read, d: result
  kSave,          // a: bytes written, d: result
  kTransportStep, // a: backward, b: format, c/d: the step's 8 bytes
  kFunctionKey,   // a: key, b: layer, d: result
  kHostCommand,   // a: command id, d: result
  kHostCall,      // a: method, b..: arguments in bytes, d: result (full level)
  kLoadStart,     // Load entered: its host calls follow, then kLoadData and kLoad
  kLoadData,      // a: offset in the stream, bytes: what Load read there
  kClock,         // a/b: a paced unit's reading of its clock, low and high half (full level)
  kCreate,        // a unit made, at its place in the hub; a: 1 an expansion unit (full level)
  kRelease,       // a unit let go by its host, at its place before the later ones move up (full level)
  kCount
};

// One event as read back from the ring.
struct TraceEvent {
  static constexpr uint32_t kMaxBytes = 16 + 6 * 40;

  uint64_t sequence = 0;
  // Nanoseconds of the recorder's coarse clock; a short message or host call carries the time of
  // the last event before it that read the clock (at most about one refresh period earlier).
  uint64_t time = 0;
  TraceKind kind = TraceKind::kNone;
  uint8_t thread = 0;  // 1..255 in the order threads first appear in the snapshot
  uint8_t unit = 0;    // the unit's place in the hub (0 the first), 255 none
  bool cut = false;    // the bytes did not all fit: `length` says how many there were
  uint32_t length = 0;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  uint32_t byteCount = 0;
  uint8_t bytes[kMaxBytes] = {};
};

class CFlightRecorder {
 public:
  static constexpr uint8_t kNoUnit = 255;
  // At the default level: more than 60 s of two units played hard and refreshed 30 times a second.
  static constexpr size_t kDefaultSlots = size_t{1} << 17;
  // With every host call, whose replay needs the run from its Connect on.
  static constexpr size_t kFullLevelSlots = size_t{1} << 20;

  // slots is rounded up to a power of two; the ring is allocated here and never again.
  CFlightRecorder(MonotonicClock& clock, uint32_t level, size_t slots);
  ~CFlightRecorder();
  CFlightRecorder(const CFlightRecorder&) = delete;
  CFlightRecorder& operator=(const CFlightRecorder&) = delete;

  uint32_t Level() const { return level_; }
  bool RecordsHostCalls() const { return level_ >= 2; }

  // At the full level one host call at a time is inside the module, as a record-and-replay
  // debugger runs one thread at a time: the trace then has no two calls in flight at once, and
  // replays exactly. A call that cannot get in within kEntryPatience (a host that waits inside
  // its own call for another of its threads) goes in beside the other, and is counted. Held
  // around a traced call from the host, before its event is recorded; re-entrant.
  class Entry {
   public:
    explicit Entry(CFlightRecorder* recorder) {
      if (recorder && recorder->level_ >= 2) recorder->Enter(this);
    }
    ~Entry() {
      if (held_) held_->Leave();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    friend class CFlightRecorder;
    CFlightRecorder* held_ = nullptr;
  };
  static constexpr std::chrono::milliseconds kEntryPatience{200};
  bool EntersOneAtATime() const { return level_ >= 2; }
  // Calls that went in beside another since the recorder began.
  uint64_t EntriesBeside() const { return entriesBeside_.load(std::memory_order_relaxed); }
  size_t Capacity() const { return mask_ + 1; }

  void Record(TraceKind kind, uint8_t unit, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
  // A short message in or out, the busiest events: inline, no clock read (the time of the last
  // event that read it).
  void RecordShort(TraceKind kind, uint8_t unit, uint32_t message, uint32_t result = 0) {
    const uint64_t sequence = next_.fetch_add(1, std::memory_order_acq_rel);
    Slot& slot = ring_[sequence & mask_];
    slot.word[1].store(lastStamp_.load(std::memory_order_relaxed), std::memory_order_release);
    slot.word[2].store(uint64_t(kind) | uint64_t(unit) << 16, std::memory_order_release);
    slot.word[3].store(message, std::memory_order_release);
    slot.word[4].store(uint64_t(result) << 32, std::memory_order_release);
    slot.word[5].store(ThisThreadToken(), std::memory_order_release);
    slot.word[0].store(sequence + 1, std::memory_order_release);
  }
  // The first TraceEvent::kMaxBytes bytes are kept; a longer message is marked cut.
  void RecordBytes(TraceKind kind, uint8_t unit, const uint8_t* bytes, uint32_t length, uint32_t a = 0,
                   uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
  // A host call at the full level as the numbers it was made with and the text it got back,
  // packed only when the ring is read: the hot path stores words. At most kMaxUnits units and
  // TraceEvent::kMaxBytes - 4 * kMaxUnits bytes of text; the time of the last event that read the
  // clock. Snapshot hands the event on as `repack` makes it (the packed call in its bytes).
  static constexpr uint32_t kMaxUnits = 12;
  using Repack = void (*)(TraceEvent& event, const uint32_t* units, uint32_t count, const uint8_t* text,
                          uint32_t textSize);
  void RecordUnits(TraceKind kind, uint8_t unit, const uint32_t* units, uint32_t count, const char* text,
                   uint32_t textSize, uint32_t a, uint32_t d, Repack repack);

  // The events still in the ring, oldest first; events being written meanwhile are left out.
  // Allocates: never on a host's hot path.
  std::vector<TraceEvent> Snapshot() const;
  // Events recorded so far (also those the ring has dropped since).
  uint64_t Recorded() const { return next_.load(std::memory_order_acquire); }

  // What the host listed at the last Connect, for the trace's header.
  struct HostCounts {
    uint32_t strips[5] = {};  // tracks, auxes, mains, (unused), buses
    uint32_t commands = 0;
    uint64_t connectSequence = 0;
  };
  void SetHostCounts(const HostCounts& counts);
  HostCounts LastHostCounts() const;

 private:
  struct alignas(64) Slot {
    std::atomic<uint64_t> word[8];
  };
  void Enter(Entry* entry);
  void Leave();
  void SkipAbandonedTurns();
  uint64_t Claim(uint32_t slots);
  uint64_t Stamp(TraceKind kind);
  void WriteSlot(uint64_t sequence, const uint64_t (&words)[7], int count);

  struct FreeBlock {
    void operator()(void* block) const;
  };

  MonotonicClock& clock_;
  const uint32_t level_;
  // Set by the first RecordUnits; read by Snapshot.
  std::atomic<Repack> repack_{nullptr};
  const size_t mask_;
  // The ring's slots inside a block of zero pages from the system.
  std::unique_ptr<void, FreeBlock> block_;
  Slot* ring_ = nullptr;
  std::atomic<uint64_t> next_{0};
  std::atomic<uint64_t> lastStamp_{0};
  // Who is inside at the full level, from a host call's entry to its return (re-entered by that
  // thread; taken before any lock of the module): one atomic exchange when nobody waits. A lock
  // of its own, because a timed wait on a library lock is not one that every race detector sees.
  std::atomic<uintptr_t> entryOwner_{0};  // the thread's token; 0 free
  unsigned entryDepth_ = 0;               // the owner's only
  std::atomic<uint32_t> entryWaiting_{0};
  // Those that wait get in in the order they came, so that a host thread that leaves and comes
  // straight back cannot keep another out; a turn given up is passed over. Under entryWaitLock_.
  static constexpr uint64_t kMostWaiting = 64;
  std::mutex entryWaitLock_;
  std::condition_variable entryFree_;
  uint64_t nextTurn_ = 0, turn_ = 0;
  bool givenUp_[kMostWaiting] = {};
  std::atomic<uint64_t> entriesBeside_{0};
  // Guards counts_ (leaf; Connect and saving only).
  mutable std::mutex countsLock_;
  HostCounts counts_;
};

