#include "sim/sim_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// The storage errors a stream answers (winerror.h values; named here as the Linux build lacks them).
constexpr HRESULT kInvalidPointer = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT kReadFault = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT kMediumFull = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT kInvalidFunction = static_cast<HRESULT>(0x80030001u);

}  // namespace

HRESULT SimStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IStream)) return E_NOINTERFACE;
  *object = static_cast<IStream*>(this);
  AddRef();
  return S_OK;
}

HRESULT SimStream::Read(void* data, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (!data && count > 0) return kInvalidPointer;
  const uint64_t end = std::min<uint64_t>(bytes_.size(), limit_);
  const uint64_t available = position_ < end ? end - position_ : 0;
  const ULONG taken = static_cast<ULONG>(std::min<uint64_t>(count, available));
  if (taken > 0) std::memcpy(data, bytes_.data() + position_, taken);
  position_ += taken;
  if (read) *read = taken;
  // Reading at the end of data answers S_FALSE; a stop short of the data fails outright.
  if (taken < count) return bytes_.size() > limit_ ? kReadFault : S_FALSE;
  return S_OK;
}

HRESULT SimStream::Write(const void* data, ULONG count, ULONG* written) {
  if (written) *written = 0;
  if (!data && count > 0) return kInvalidPointer;
  const uint64_t room = position_ < limit_ ? limit_ - position_ : 0;
  const ULONG put = static_cast<ULONG>(std::min<uint64_t>(count, room));
  if (position_ + put > bytes_.size()) bytes_.resize(position_ + put);
  if (put > 0) std::memcpy(bytes_.data() + position_, data, put);
  position_ += put;
  if (written) *written = put;
  return put < count ? kMediumFull : S_OK;
}

HRESULT SimStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  int64_t base = 0;
  if (origin == STREAM_SEEK_CUR)
    base = static_cast<int64_t>(position_);
  else if (origin == STREAM_SEEK_END)
    base = static_cast<int64_t>(bytes_.size());
  else if (origin != STREAM_SEEK_SET)
    return kInvalidFunction;
  const int64_t target = base + move.QuadPart;
  if (target < 0) return kInvalidFunction;
  position_ = static_cast<uint64_t>(target);
  if (position) position->QuadPart = position_;
  return S_OK;
}

HRESULT SimStream::SetSize(ULARGE_INTEGER size) {
  if (size.QuadPart > limit_) return kMediumFull;
  bytes_.resize(static_cast<size_t>(size.QuadPart));
  return S_OK;
}
