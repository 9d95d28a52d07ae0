#include "host/flight_recorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/monotonic_clock.h"

namespace {

constexpr uint32_t kHeadBytes = 16;
// A continuation slot: the head's sequence, the mark where a head has its kind, then bytes.
constexpr uint32_t kContinuationBytes = 40;
constexpr uint64_t kContinuationMark = 0xFF;
// A head of RecordUnits: numbers and text in the words of b, c and the bytes; a and d in a's word.
constexpr uint64_t kUnitsFlag = 4;
constexpr uint32_t kUnitsHeadBytes = 24;

size_t RoundUpToPowerOfTwo(size_t slots) {
  size_t size = 1024;
  while (size < slots) size <<= 1;
  return size;
}

uint32_t ContinuationSlots(uint32_t keptBytes, uint32_t headBytes = kHeadBytes) {
  if (keptBytes <= headBytes) return 0;
  return (keptBytes - headBytes + kContinuationBytes - 1) / kContinuationBytes;
}

// The units, then the text, as words: built in registers from 32-bit loads, so that no word is
// read over narrower stores still on their way.
class UnitWords {
 public:
  UnitWords(const uint32_t* units, uint32_t count, const char* text, uint32_t textSize)
      : units_(units), count_(count), text_(text), textSize_(textSize) {}
  [[gnu::always_inline]] uint64_t Word(uint32_t k) const {
    const uint32_t unit = 2 * k;
    if (unit + 1 < count_) return units_[unit] | uint64_t(units_[unit + 1]) << 32;
    if (unit < count_) return units_[unit] | Text(0, 4) << 32;
    return Text(8 * k - 4 * count_, 8);
  }

 private:
  [[gnu::always_inline]] uint64_t Text(uint32_t offset, uint32_t size) const {
    uint64_t word = 0;
    if (offset >= textSize_) return word;
    if (textSize_ - offset >= size) {
      std::memcpy(&word, text_ + offset, size);
    } else {
      std::memcpy(&word, text_ + offset, textSize_ - offset);
    }
    return word;
  }
  const uint32_t* units_;
  uint32_t count_;
  const char* text_;
  uint32_t textSize_;
};

uint64_t PackBytes(const uint8_t* bytes, uint32_t count) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, std::min<uint32_t>(count, 8));
  return word;
}

void UnpackBytes(uint64_t word, uint8_t* bytes, uint32_t count) { std::memcpy(bytes, &word, std::min<uint32_t>(count, 8)); }

}  // namespace

CFlightRecorder::CFlightRecorder(MonotonicClock& clock, uint32_t level, size_t slots)
    : clock_(clock), level_(level), mask_(RoundUpToPowerOfTwo(slots) - 1) {
  // Zeroed pages that the system hands out untouched, not a fill of megabytes: a context is
  // quick to make, and the pages of a ring a module never fills cost no memory.
  const size_t count = mask_ + 1;
  block_.reset(std::calloc(count * sizeof(Slot) + alignof(Slot), 1));
  if (!block_) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(block_.get());
  ring_ = reinterpret_cast<Slot*>((start + alignof(Slot) - 1) & ~(uintptr_t{alignof(Slot)} - 1));
  static_assert(std::is_trivially_default_constructible_v<Slot> && std::is_trivially_destructible_v<Slot>,
                "a slot is its zeroed words");
  // Default-initialised: nothing is written, the words stay the zeroes they are.
  for (size_t i = 0; i < count; ++i) new (&ring_[i]) Slot;
  lastStamp_.store(clock_.CoarseNanoseconds(), std::memory_order_relaxed);
}

void CFlightRecorder::FreeBlock::operator()(void* block) const { std::free(block); }

CFlightRecorder::~CFlightRecorder() = default;

uint64_t CFlightRecorder::Claim(uint32_t slots) { return next_.fetch_add(slots, std::memory_order_acq_rel); }

void CFlightRecorder::WriteSlot(uint64_t sequence, const uint64_t (&words)[7], int count) {
  Slot& slot = ring_[sequence & mask_];
  // The words of an older event may still be there while these are written: a reader that sees
  // any new word then sees the claim that made it (it went before, and the words are released),
  // so it knows the slot was taken over. The version, last, says the event is whole.
  for (int i = 0; i < count; ++i) slot.word[i + 1].store(words[i], std::memory_order_release);
  slot.word[0].store(sequence + 1, std::memory_order_release);
}

uint64_t CFlightRecorder::Stamp(TraceKind kind) {
  // Short messages and host calls, the busiest events, take the time of the last event that read
  // the clock (a refresh at most a host's refresh period before, or the input they answer):
  // reading a clock would cost more than the rest of the recording. Their sequence still gives
  // their exact place.
  if (kind == TraceKind::kMidiInShort || kind == TraceKind::kMidiOutShort || kind == TraceKind::kHostCall)
    return lastStamp_.load(std::memory_order_relaxed);
  const uint64_t now = clock_.CoarseNanoseconds();
  lastStamp_.store(now, std::memory_order_relaxed);
  return now;
}

void CFlightRecorder::Record(TraceKind kind, uint8_t unit, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint64_t words[7] = {Stamp(kind), uint64_t(kind) | uint64_t(unit) << 16, a | uint64_t(b) << 32,
                             c | uint64_t(d) << 32, ThisThreadToken()};
  // Without bytes the payload words are never read: they are left as they are.
  WriteSlot(Claim(1), words, 5);
}

void CFlightRecorder::RecordBytes(TraceKind kind, uint8_t unit, const uint8_t* bytes, uint32_t length, uint32_t a,
                                  uint32_t b, uint32_t c, uint32_t d) {
  // Without bytes only the length is kept, marked cut.
  const uint32_t kept = bytes ? std::min(length, TraceEvent::kMaxBytes) : 0;
  const uint32_t continuations = ContinuationSlots(kept);
  const uint64_t first = Claim(1 + continuations);
  // Bit 0: cut; bit 1: no bytes at all, whatever the length says.
  const uint64_t flags = (kept < length ? 1 : 0) | (bytes ? 0 : 2);
  uint64_t head[7] = {Stamp(kind),
                      uint64_t(kind) | uint64_t(unit) << 16 | flags << 24 | uint64_t(length) << 32,
                      a | uint64_t(b) << 32,
                      c | uint64_t(d) << 32,
                      ThisThreadToken()};
  for (uint32_t i = 0; i < 2; ++i)
    if (i * 8 < kept) head[5 + i] = PackBytes(bytes + i * 8, kept - i * 8);
  WriteSlot(first, head, 7);
  for (uint32_t n = 0; n < continuations; ++n) {
    uint64_t words[7] = {first, kContinuationMark};
    const uint32_t base = kHeadBytes + n * kContinuationBytes;
    for (uint32_t i = 0; i < 5; ++i)
      if (base + i * 8 < kept) words[2 + i] = PackBytes(bytes + base + i * 8, kept - base - i * 8);
    WriteSlot(first + 1 + n, words, 7);
  }
}

void CFlightRecorder::RecordUnits(TraceKind kind, uint8_t unit, const uint32_t* units, uint32_t count,
                                  const char* text, uint32_t textSize, uint32_t a, uint32_t d, Repack repack) {
  if (repack_.load(std::memory_order_relaxed) != repack) repack_.store(repack, std::memory_order_relaxed);
  // What does not fit is left out (the callers' calls fit).
  count = std::min(count, kMaxUnits);
  textSize = std::min(textSize, TraceEvent::kMaxBytes - 4 * count);
  const UnitWords words(units, count, text, textSize);
  const uint32_t length = 4 * count + textSize;
  const uint32_t wordCount = (length + 7) / 8;
  const uint32_t continuations = ContinuationSlots(length, kUnitsHeadBytes);
  const uint64_t first = Claim(1 + continuations);
  Slot& head = ring_[first & mask_];
  head.word[1].store(lastStamp_.load(std::memory_order_relaxed), std::memory_order_release);
  head.word[2].store(uint64_t(kind) | uint64_t(unit) << 16 | kUnitsFlag << 24 | uint64_t(count) << 28 |
                         uint64_t(length) << 32,
                     std::memory_order_release);
  head.word[3].store(a | uint64_t(d) << 32, std::memory_order_release);
  head.word[4].store(words.Word(0), std::memory_order_release);
  head.word[5].store(ThisThreadToken(), std::memory_order_release);
  head.word[6].store(wordCount > 1 ? words.Word(1) : 0, std::memory_order_release);
  head.word[7].store(wordCount > 2 ? words.Word(2) : 0, std::memory_order_release);
  head.word[0].store(first + 1, std::memory_order_release);
  // A continuation's five words follow the head's three.
  for (uint32_t n = 0; n < continuations; ++n) {
    Slot& slot = ring_[(first + 1 + n) & mask_];
    slot.word[1].store(first, std::memory_order_release);
    slot.word[2].store(kContinuationMark, std::memory_order_release);
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t index = 3 + n * 5 + i;
      slot.word[3 + i].store(index < wordCount ? words.Word(index) : 0, std::memory_order_release);
    }
    slot.word[0].store(first + 2 + n, std::memory_order_release);
  }
}

std::vector<TraceEvent> CFlightRecorder::Snapshot() const {
  const uint64_t end = next_.load(std::memory_order_acquire);
  const uint64_t capacity = mask_ + 1;
  uint64_t sequence = end > capacity ? end - capacity : 0;
  std::vector<TraceEvent> events;
  events.reserve(static_cast<size_t>(std::min<uint64_t>(end - sequence, capacity)));

  // Copies one slot if it still holds `wanted`; false when it was rewritten meanwhile.
  auto read = [&](uint64_t wanted, uint64_t (&words)[7]) {
    const Slot& slot = ring_[wanted & mask_];
    if (slot.word[0].load(std::memory_order_acquire) != wanted + 1) return false;
    for (int i = 0; i < 7; ++i) words[i] = slot.word[i + 1].load(std::memory_order_acquire);
    // Taken over by a later event meanwhile: its claim is visible once any of its words is.
    return next_.load(std::memory_order_acquire) <= wanted + capacity &&
           slot.word[0].load(std::memory_order_relaxed) == wanted + 1;
  };

  // Threads are numbered in the order they first appear.
  std::vector<uint64_t> threads;
  auto ThreadNumber = [&](uint64_t token) -> uint8_t {
    for (size_t i = 0; i < threads.size(); ++i)
      if (threads[i] == token) return static_cast<uint8_t>(i + 1);
    if (threads.size() < 255) threads.push_back(token);
    return static_cast<uint8_t>(threads.size());
  };

  // What every event's first slot says of it.
  auto Head = [&](const uint64_t (&words)[7]) {
    TraceEvent event;
    event.sequence = sequence;
    event.time = words[0];
    event.kind = static_cast<TraceKind>(words[1] & 0xFF);
    event.thread = ThreadNumber(words[4]);
    event.unit = static_cast<uint8_t>(words[1] >> 16);
    return event;
  };

  while (sequence < end) {
    uint64_t words[7];
    if (!read(sequence, words) || (words[1] & 0xFF) == kContinuationMark) {
      ++sequence;
      continue;
    }
    if ((words[1] >> 24) & kUnitsFlag) {
      // The words as RecordUnits wrote them, handed on packed.
      const uint32_t length = std::min(static_cast<uint32_t>(words[1] >> 32), TraceEvent::kMaxBytes);
      const uint32_t count = std::min(static_cast<uint32_t>((words[1] >> 28) & 0xF), kMaxUnits);
      uint64_t payload[(TraceEvent::kMaxBytes + 7) / 8 + 5] = {};
      payload[0] = words[3];
      payload[1] = words[5];
      payload[2] = words[6];
      const uint32_t continuations = ContinuationSlots(length, kUnitsHeadBytes);
      bool whole = true;
      for (uint32_t n = 0; n < continuations && whole; ++n) {
        uint64_t more[7];
        whole = read(sequence + 1 + n, more) && more[0] == sequence && (more[1] & 0xFF) == kContinuationMark;
        for (uint32_t i = 0; whole && i < 5; ++i) payload[3 + n * 5 + i] = more[2 + i];
      }
      const Repack repack = repack_.load(std::memory_order_relaxed);
      if (whole && repack && 4 * count <= length) {
        TraceEvent event = Head(words);
        event.a = static_cast<uint32_t>(words[2]);
        event.d = static_cast<uint32_t>(words[2] >> 32);
        uint32_t units[kMaxUnits];
        std::memcpy(units, payload, 4 * count);
        repack(event, units, count, reinterpret_cast<const uint8_t*>(payload) + 4 * count, length - 4 * count);
        events.push_back(event);
      }
      sequence += 1 + continuations;
      continue;
    }
    TraceEvent event = Head(words);
    event.cut = ((words[1] >> 24) & 1) != 0;
    event.length = static_cast<uint32_t>(words[1] >> 32);
    event.a = static_cast<uint32_t>(words[2]);
    event.b = static_cast<uint32_t>(words[2] >> 32);
    event.c = static_cast<uint32_t>(words[3]);
    event.d = static_cast<uint32_t>(words[3] >> 32);
    const bool hasBytes = event.kind == TraceKind::kMidiInLong || event.kind == TraceKind::kMidiOutLong ||
                          event.kind == TraceKind::kHostCall || event.kind == TraceKind::kLoadData;
    const bool noBytes = ((words[1] >> 25) & 1) != 0;
    event.byteCount = hasBytes && !noBytes ? std::min(event.length, TraceEvent::kMaxBytes) : 0;
    for (uint32_t i = 0; i < 2; ++i)
      if (i * 8 < event.byteCount) UnpackBytes(words[5 + i], event.bytes + i * 8, event.byteCount - i * 8);
    const uint32_t continuations = ContinuationSlots(event.byteCount);
    bool whole = true;
    for (uint32_t n = 0; n < continuations && whole; ++n) {
      uint64_t more[7];
      whole = read(sequence + 1 + n, more) && more[0] == sequence && (more[1] & 0xFF) == kContinuationMark;
      const uint32_t base = kHeadBytes + n * kContinuationBytes;
      for (uint32_t i = 0; whole && i < 5; ++i)
        if (base + i * 8 < event.byteCount)
          UnpackBytes(more[2 + i], event.bytes + base + i * 8, event.byteCount - base - i * 8);
    }
    sequence += 1 + continuations;
    if (whole) events.push_back(event);
  }
  return events;
}

void CFlightRecorder::Enter(Entry* entry) {
  const uintptr_t self = ThisThreadToken();
  if (entryOwner_.load(std::memory_order_relaxed) == self) {
    ++entryDepth_;
    entry->held_ = this;
    return;
  }
  uintptr_t free = 0;
  if (entryWaiting_.load() == 0 && entryOwner_.compare_exchange_strong(free, self)) {
    entryDepth_ = 1;
    entry->held_ = this;
    return;
  }
  std::unique_lock<std::mutex> guard(entryWaitLock_);
  if (nextTurn_ - turn_ >= kMostWaiting) {
    entriesBeside_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const uint64_t mine = nextTurn_++;
  // Counted before the owner is looked at, so that an owner leaving meanwhile sees it and wakes us.
  entryWaiting_.fetch_add(1);
  const bool entered = entryFree_.wait_for(guard, kEntryPatience, [&] {
    uintptr_t none = 0;
    return turn_ == mine && entryOwner_.compare_exchange_strong(none, self);
  });
  entryWaiting_.fetch_sub(1);
  if (!entered) {
    givenUp_[mine % kMostWaiting] = true;
    SkipAbandonedTurns();
    entryFree_.notify_all();
    entriesBeside_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ++turn_;
  SkipAbandonedTurns();
  entryDepth_ = 1;
  entry->held_ = this;
}

void CFlightRecorder::Leave() {
  if (--entryDepth_ > 0) return;
  entryOwner_.exchange(0);
  if (entryWaiting_.load() == 0) return;
  std::lock_guard<std::mutex> guard(entryWaitLock_);
  entryFree_.notify_all();
}

void CFlightRecorder::SkipAbandonedTurns() {
  while (turn_ != nextTurn_ && givenUp_[turn_ % kMostWaiting]) givenUp_[turn_++ % kMostWaiting] = false;
}

void CFlightRecorder::SetHostCounts(const HostCounts& counts) {
  std::lock_guard<std::mutex> guard(countsLock_);
  counts_ = counts;
}

CFlightRecorder::HostCounts CFlightRecorder::LastHostCounts() const {
  std::lock_guard<std::mutex> guard(countsLock_);
  return counts_;
}
