/*
 * Models the cable as one moment, busyUntil_, at which the last queued byte has left. CarryShort
 * and CarryLong work out a length and hand it to Carry, which moves that moment on and updates the
 * figures under the lock; they call the observer once the lock is free again. No bytes are stored,
 * so nothing has to be drained as the clock advances.
 */
#include "sim/din_link.h"

#include "platform/monotonic_clock.h"

// A rate of 0 falls back to the default, because Carry divides by it.
DinLink::DinLink(MonotonicClock& clock, uint32_t bytesPerSecond)
    : clock_(clock), bytesPerSecond_(bytesPerSecond > 0 ? bytesPerSecond : kDinBytesPerSecond) {}

uint32_t DinLink::ShortLength(DWORD message) {
  const unsigned status = message & 0xFF;
  if (status < 0x80) return 0;
  // Program change and channel pressure carry one data byte; the other channel messages fall
  // through to 3.
  if (status >= 0xC0 && status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  return status == 0xF2 ? 3 : 1;
}

bool DinLink::IsDisplayLine(const BYTE* bytes, DWORD length) {
  static const BYTE kHead[] = {0xF0, 0x7D, 0x00, 0x12, 0x18};
  if (!bytes || length < sizeof kHead) return false;
  for (size_t i = 0; i < sizeof kHead; ++i)
    if (bytes[i] != kHead[i]) return false;
  return true;
}

DinLink::Message DinLink::CarryShort(DWORD message) {
  const Message carried = Carry(ShortLength(message), false);
  if (observer_) {
    const BYTE bytes[3] = {static_cast<BYTE>(message), static_cast<BYTE>(message >> 8),
                           static_cast<BYTE>(message >> 16)};
    observer_(carried, bytes, carried.bytes);
  }
  return carried;
}

DinLink::Message DinLink::CarryLong(const BYTE* bytes, DWORD length) {
  const Message carried = Carry(length, IsDisplayLine(bytes, length));
  if (observer_) observer_(carried, bytes, length);
  return carried;
}

DinLink::Message DinLink::Carry(uint32_t bytes, bool isLine) {
  LockGuard guard(lock_);
  Message message;
  message.handedNanoseconds = clock_.NowNanoseconds();
  message.bytes = bytes;
  message.isLine = isLine;
  const uint64_t start = busyUntil_ > message.handedNanoseconds ? busyUntil_ : message.handedNanoseconds;
  message.waitedNanoseconds = start - message.handedNanoseconds;
  // At 3125 bytes a second, 3 bytes take 960000 ns, so a second such message handed over at the
  // same moment waits 960000 ns and arrives at 1920000. The product is widened first because 5
  // bytes times 1000000000 no longer fits 32 bits.
  busyUntil_ = start + uint64_t{bytes} * 1000000000u / bytesPerSecond_;
  message.arrivedNanoseconds = busyUntil_;

  if (figures_.messages == 0) figures_.firstHandedNanoseconds = message.handedNanoseconds;
  ++figures_.messages;
  figures_.bytes += bytes;
  figures_.lastArrivedNanoseconds = message.arrivedNanoseconds;
  uint64_t& worst = isLine ? figures_.worstLineWaitNanoseconds : figures_.worstControlWaitNanoseconds;
  if (message.waitedNanoseconds > worst) worst = message.waitedNanoseconds;
  if (!isLine) ++figures_.controlMessages;
  return message;
}

DinLink::Figures DinLink::Totals() const {
  LockGuard guard(lock_);
  return figures_;
}

void DinLink::ClearFigures() {
  LockGuard guard(lock_);
  figures_ = Figures();
}

uint64_t DinLink::BacklogNanoseconds() const {
  LockGuard guard(lock_);
  const uint64_t now = clock_.NowNanoseconds();
  return busyUntil_ > now ? busyUntil_ - now : 0;
}
