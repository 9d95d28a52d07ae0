/*
 * Keeps a byte vector and one shared position behind IStream, and alters what Read, Write and Seek
 * answer according to settings made beforehand. Each of the three takes a number from its own
 * counter on entry, and the Fail and Short setters pick the call to disturb by that number. StopAt
 * and ReportEndAt work by position instead, whatever the call. The bytes, the position and the
 * fault settings are touched only under lock_, so a transfer is complete before another thread
 * sees the position.
 */
#include "sim/sim_stream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr HRESULT kReadFault = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT kMediumFull = static_cast<HRESULT>(0x80030070u);
}  // namespace

SimStream::SimStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

void SimStream::StopAt(uint64_t limit) {
  LockGuard guard(lock_);
  limit_ = limit;
}

std::vector<uint8_t> SimStream::Bytes() const {
  LockGuard guard(lock_);
  return bytes_;
}

uint64_t SimStream::Position() const {
  LockGuard guard(lock_);
  return position_;
}

void SimStream::Rewind() {
  LockGuard guard(lock_);
  position_ = 0;
}

void SimStream::ReportEndAt(uint64_t length) {
  LockGuard guard(lock_);
  reportedEnd_ = length;
}

void SimStream::FailRead(int call, HRESULT result, bool claimFull) {
  LockGuard guard(lock_);
  failReadCall_ = call;
  failReadResult_ = result;
  failReadClaimsFull_ = claimFull;
}

void SimStream::FailSeek(int call, HRESULT result) {
  LockGuard guard(lock_);
  failSeekCall_ = call;
  failSeekResult_ = result;
}

void SimStream::ShortWrite(int call, ULONG room) {
  LockGuard guard(lock_);
  shortWriteCall_ = call;
  writeRoom_ = room;
}

void SimStream::FailWrite(int call, HRESULT result) {
  LockGuard guard(lock_);
  failWriteCall_ = call;
  failWriteResult_ = result;
}

HRESULT SimStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // ISequentialStream's identifier: {0C733A30-2A1C-11CE-ADE5-00AA0044773D}.
  static constexpr IID kSequentialStream = {
      0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
  if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IStream) && !SameGuid(iid, kSequentialStream))
    return E_NOINTERFACE;
  *object = static_cast<IStream*>(this);
  AddRef();
  return S_OK;
}

ULONG SimStream::AddRef() { return static_cast<ULONG>(++references_); }
ULONG SimStream::Release() { return static_cast<ULONG>(--references_); }

HRESULT SimStream::Read(void* data, ULONG count, ULONG* read) {
  LockGuard guard(lock_);
  const int call = static_cast<int>(reads_++);
  if (read) *read = 0;
  if (!data) return STG_E_INVALIDFUNCTION;
  const uint64_t end = std::min<uint64_t>(bytes_.size(), limit_);
  // A Seek may have left the position past the end, so it is compared first: the unsigned
  // subtraction would wrap to a huge count.
  const uint64_t available = position_ < end ? end - position_ : 0;
  const ULONG copied = static_cast<ULONG>(std::min<uint64_t>(count, available));
  if (call == failReadCall_ && !failReadClaimsFull_) return failReadResult_;
  if (copied > 0) std::memcpy(data, bytes_.data() + position_, copied);
  ULONG reported = copied;
  // Only the count stops at reportedEnd_, the copy does not. With 10 bytes, position 4, count 6
  // and a reported end of 7, six bytes reach the buffer, 3 are reported and the position becomes
  // 7.
  if (position_ + copied > reportedEnd_) reported = position_ < reportedEnd_ ? ULONG(reportedEnd_ - position_) : 0;
  position_ += reported;
  if (read) *read = reported;
  if (call == failReadCall_) return failReadResult_;
  // A short read is a fault when limit_ hides stored bytes, and a plain end of stream otherwise.
  if (reported < count) return bytes_.size() > limit_ ? kReadFault : S_FALSE;
  return S_OK;
}

HRESULT SimStream::Write(const void* data, ULONG count, ULONG* written) {
  LockGuard guard(lock_);
  const int call = writes_++;
  if (written) *written = 0;
  if (!data) return STG_E_INVALIDFUNCTION;
  const uint64_t room = position_ < limit_ ? limit_ - position_ : 0;
  ULONG stored = static_cast<ULONG>(std::min<uint64_t>(count, room));
  // writeRoom_ is one budget shared by this call and the later ones: with room 5, three writes of
  // 3 bytes store 3, 2 and 0.
  if (shortWriteCall_ != kNever && call >= shortWriteCall_) {
    stored = std::min(stored, writeRoom_);
    writeRoom_ -= stored;
  }
  // After a Seek past the end this also fills the gap with zeros. It must come before the copy,
  // which needs the room.
  if (position_ + stored > bytes_.size()) bytes_.resize(position_ + stored);
  if (stored > 0) std::memcpy(bytes_.data() + position_, data, stored);
  position_ += stored;
  if (written) *written = stored;
  // The chosen result replaces even kMediumFull, but the bytes and the count have already gone
  // through.
  if (call == failWriteCall_) return failWriteResult_;
  return stored < count ? kMediumFull : S_OK;
}

HRESULT SimStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  LockGuard guard(lock_);
  const int call = static_cast<int>(seeks_++);
  // Decided before anything moves, so a failed seek leaves position_ and the caller's variable as
  // they were.
  if (call == failSeekCall_) return failSeekResult_;
  int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<int64_t>(position_);
      break;
    case STREAM_SEEK_END:
      base = static_cast<int64_t>(bytes_.size());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  const int64_t target = base + move.QuadPart;
  if (target < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<uint64_t>(target);
  if (position) position->QuadPart = position_;
  return S_OK;
}

HRESULT SimStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT SimStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT SimStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT SimStream::Revert() { return E_NOTIMPL; }
HRESULT SimStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT SimStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT SimStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT SimStream::Clone(IStream** copy) {
  if (copy) *copy = nullptr;
  return E_NOTIMPL;
}
