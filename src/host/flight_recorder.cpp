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

size_t RoundUpToPowerOfTwo(size_t slots) {
  size_t size = 1024;
  while (size < slots) size <<= 1;
  return size;
}

uint32_t ContinuationSlots(uint32_t keptBytes) {
  if (keptBytes <= kHeadBytes) return 0;
  return (keptBytes - kHeadBytes + kContinuationBytes - 1) / kContinuationBytes;
}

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

uint64_t CFlightRecorder::Claim(uint32_t slots) {
  const uint64_t first = next_.fetch_add(slots, std::memory_order_acq_rel);
  WarmAhead(first);
  return first;
}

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

void CFlightRecorder::RecordWords(TraceKind kind, uint8_t unit, const uint64_t* words, uint32_t length, uint32_t a,
                                  uint32_t d) {
  const uint32_t count = (length + 7) / 8;
  const uint32_t continuations = ContinuationSlots(length);
  const uint64_t first = Claim(1 + continuations);
  Slot& head = ring_[first & mask_];
  head.word[1].store(lastStamp_.load(std::memory_order_relaxed), std::memory_order_release);
  head.word[2].store(uint64_t(kind) | uint64_t(unit) << 16 | uint64_t(length) << 32, std::memory_order_release);
  head.word[3].store(a, std::memory_order_release);
  head.word[4].store(uint64_t(d) << 32, std::memory_order_release);
  head.word[5].store(ThisThreadToken(), std::memory_order_release);
  head.word[6].store(count > 0 ? words[0] : 0, std::memory_order_release);
  head.word[7].store(count > 1 ? words[1] : 0, std::memory_order_release);
  head.word[0].store(first + 1, std::memory_order_release);
  // A continuation's five words follow the head's two.
  for (uint32_t n = 0; n < continuations; ++n) {
    Slot& slot = ring_[(first + 1 + n) & mask_];
    slot.word[1].store(first, std::memory_order_release);
    slot.word[2].store(kContinuationMark, std::memory_order_release);
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t index = 2 + n * 5 + i;
      slot.word[3 + i].store(index < count ? words[index] : 0, std::memory_order_release);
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

  while (sequence < end) {
    uint64_t words[7];
    if (!read(sequence, words) || (words[1] & 0xFF) == kContinuationMark) {
      ++sequence;
      continue;
    }
    TraceEvent event;
    event.sequence = sequence;
    event.time = words[0];
    event.kind = static_cast<TraceKind>(words[1] & 0xFF);
    event.thread = ThreadNumber(words[4]);
    event.unit = static_cast<uint8_t>(words[1] >> 16);
    event.cut = ((words[1] >> 24) & 1) != 0;
    event.length = static_cast<uint32_t>(words[1] >> 32);
    event.a = static_cast<uint32_t>(words[2]);
    event.b = static_cast<uint32_t>(words[2] >> 32);
    event.c = static_cast<uint32_t>(words[3]);
    event.d = static_cast<uint32_t>(words[3] >> 32);
    const bool hasBytes = event.kind == TraceKind::kMidiInLong || event.kind == TraceKind::kMidiOutLong ||
                          event.kind == TraceKind::kHostCall;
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

void CFlightRecorder::SetHostCounts(const HostCounts& counts) {
  std::lock_guard<std::mutex> guard(countsLock_);
  counts_ = counts;
}

CFlightRecorder::HostCounts CFlightRecorder::LastHostCounts() const {
  std::lock_guard<std::mutex> guard(countsLock_);
  return counts_;
}
