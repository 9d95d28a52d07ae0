/*
 * Holds the song position as a tick count and converts it to and from time records at the edge, so
 * no other unit is ever stored. A Host call checks its arguments, takes the lock, and uses the
 * static Encode or Decode, which need no lock because they touch only their arguments. SetState
 * and SetPositionTicks change the same state as HostSetState and HostSetTime but leave no log
 * entry, so the logs show only what came in through the Host calls. Every path that writes the
 * position clamps it at 0.
 */
#include "sim/sim_transport.h"

#include <cmath>
#include <cstring>

#include "host/host_numbers.h"

namespace {

// Offsets count from record.position, not from the start of the record. The copy through memcpy
// avoids any demand on alignment.
template <typename T>
T Load(const HostTimeRecord& record, size_t offset) {
  T value;
  std::memcpy(&value, record.position + offset, sizeof value);
  return value;
}

// T decides how many bytes are written, so callers cast to the width the format needs before
// storing.
template <typename T>
void Store(HostTimeRecord* record, size_t offset, T value) {
  std::memcpy(record->position + offset, &value, sizeof value);
}

}  // namespace

bool SimTransport::State(DWORD state) const {
  LockGuard guard(lock_);
  const auto it = states_.find(state);
  // A state that was never set reads as off, and looking it up does not add it to the map.
  return it != states_.end() && it->second;
}

void SimTransport::SetState(DWORD state, bool on) {
  LockGuard guard(lock_);
  states_[state] = on;
}

int64_t SimTransport::PositionTicks() const {
  LockGuard guard(lock_);
  return position_;
}

void SimTransport::SetPositionTicks(int64_t ticks) {
  LockGuard guard(lock_);
  position_ = ticks < 0 ? 0 : ticks;
}

bool SimTransport::Run(int64_t ticks) {
  LockGuard guard(lock_);
  const auto playing = states_.find(TransportState::kPlaying);
  // Tested under the same lock as the move, so a stop from another thread cannot fall between the
  // two.
  if (playing == states_.end() || !playing->second) return false;
  position_ = position_ + ticks < 0 ? 0 : position_ + ticks;
  return true;
}

Mbt SimTransport::Position() const { return ToMbt(PositionTicks()); }
void SimTransport::SetPosition(const Mbt& position) { SetPositionTicks(FromMbt(position)); }

int64_t SimTransport::StoredTicks(DWORD which) const {
  LockGuard guard(lock_);
  // stored_ has no slot for the current position, so 0 is refused here although HostGetTime
  // accepts it.
  if (which < 1 || which > kStoredPositions) return -1;
  return stored_[which - 1];
}

std::vector<TransportStateCall> SimTransport::StateLog() const {
  LockGuard guard(lock_);
  return stateLog_;
}

std::vector<SetTimeCall> SimTransport::SetTimeLog() const {
  LockGuard guard(lock_);
  return timeLog_;
}

void SimTransport::ClearLogs() {
  LockGuard guard(lock_);
  stateLog_.clear();
  timeLog_.clear();
}

// Measure and beat count from 1 and the tick from 0. Tick 5000 is one whole measure (3840) plus
// 1160, which is one beat plus 200: measure 2, beat 2, tick 200.
Mbt SimTransport::ToMbt(int64_t ticks) {
  if (ticks < 0) ticks = 0;
  Mbt result;
  result.measure = static_cast<int32_t>(ticks / kTicksPerMeasure + 1);
  result.beat = static_cast<int16_t>(ticks % kTicksPerMeasure / kTicksPerBeat + 1);
  result.tick = static_cast<int16_t>(ticks % kTicksPerBeat);
  return result;
}

// The sum takes fields outside their usual range as they come. Measure 2, beat 0, tick -50 gives
// 3840 - 960 - 50 = 2830, which ToMbt shows as measure 1, beat 3, tick 910.
int64_t SimTransport::FromMbt(const Mbt& position) {
  const int64_t ticks = (static_cast<int64_t>(position.measure) - 1) * kTicksPerMeasure +
                        (static_cast<int64_t>(position.beat) - 1) * kTicksPerBeat + position.tick;
  return ticks < 0 ? 0 : ticks;
}

// The caller sets record->format beforehand. Tick 960 becomes 0.5 seconds, 22050 samples, 500
// milliseconds or 15 frames. The integer formats drop the remainder, so a round trip can lose a
// tick: 100 ticks give 52 milliseconds, which Decode reads as 99.
bool SimTransport::Encode(int64_t ticks, HostTimeRecord* record) {
  // Clears the bytes a format does not use, so nothing left over from the caller's record is
  // handed back. An unknown format gets this too before false is returned.
  std::memset(record->position, 0, sizeof record->position);
  switch (record->format) {
    case 1:
      Store(record, 0, static_cast<double>(ticks) / kTicksPerSecond);
      return true;
    case 2:
      Store(record, 0, ticks * kSampleRate / kTicksPerSecond);
      return true;
    case 3:
      Store(record, 0, static_cast<int32_t>(ticks));
      return true;
    case 4:
      Store(record, 0, ticks * 1000 / kTicksPerSecond);
      return true;
    case 5: {
      const Mbt mbt = ToMbt(ticks);
      Store(record, 0, mbt.measure);
      Store(record, 4, mbt.beat);
      Store(record, 6, mbt.tick);
      return true;
    }
    case 6:
      Store(record, 4, static_cast<int32_t>(ticks * kFramesPerSecond / kTicksPerSecond));
      return true;
    default:
      return false;
  }
}

bool SimTransport::Decode(const HostTimeRecord& record, int64_t* ticks) {
  int64_t result = 0;
  switch (record.format) {
    case 1: {
      const double seconds = Load<double>(record, 0);
      // llround has no meaningful answer for an infinity or a NaN, so these are refused first.
      if (!std::isfinite(seconds)) return false;
      result = std::llround(seconds * kTicksPerSecond);
      break;
    }
    case 2:
      result = Load<int64_t>(record, 0) * kTicksPerSecond / kSampleRate;
      break;
    case 3:
      result = Load<int32_t>(record, 0);
      break;
    case 4:
      result = Load<int64_t>(record, 0) * kTicksPerSecond / 1000;
      break;
    case 5:
      result = FromMbt(ReadMbt(record));
      break;
    case 6:
      result = static_cast<int64_t>(Load<int32_t>(record, 4)) * kTicksPerSecond / kFramesPerSecond;
      break;
    default:
      return false;
  }
  *ticks = result < 0 ? 0 : result;
  // Reached only for a known format; on false the caller's *ticks is untouched.
  return true;
}

// The value is stored in the format's own unit without conversion, except for format 5, which
// takes ticks. An unknown format yields a zeroed record that Decode refuses, which lets a test try
// that path.
HostTimeRecord SimTransport::MakeRecord(DWORD format, int64_t value) {
  HostTimeRecord record{};
  record.format = format;
  switch (format) {
    case 1:
      Store(&record, 0, static_cast<double>(value));
      break;
    case 2:
    case 4:
      Store(&record, 0, value);
      break;
    case 3:
      Store(&record, 0, static_cast<int32_t>(value));
      break;
    case 5:
      return MakeMbtRecord(ToMbt(value));
    case 6:
      Store(&record, 4, static_cast<int32_t>(value));
      break;
    default:
      break;
  }
  return record;
}

HostTimeRecord SimTransport::MakeSecondsRecord(double seconds) {
  HostTimeRecord record{};
  record.format = 1;
  Store(&record, 0, seconds);
  return record;
}

HostTimeRecord SimTransport::MakeMbtRecord(const Mbt& position) {
  HostTimeRecord record{};
  record.format = 5;
  Store(&record, 0, position.measure);
  Store(&record, 4, position.beat);
  Store(&record, 6, position.tick);
  return record;
}

Mbt SimTransport::ReadMbt(const HostTimeRecord& record) {
  return {Load<int32_t>(record, 0), Load<int16_t>(record, 4), Load<int16_t>(record, 6)};
}

HRESULT SimTransport::HostSetState(DWORD state, bool on) {
  LockGuard guard(lock_);
  stateLog_.push_back({state, on});
  states_[state] = on;
  return S_OK;
}

HRESULT SimTransport::HostGetState(DWORD state, BOOL* on) const {
  if (!on) return E_POINTER;
  LockGuard guard(lock_);
  const auto it = states_.find(state);
  *on = it != states_.end() && it->second ? TRUE : FALSE;
  return S_OK;
}

HRESULT SimTransport::HostSetTime(DWORD which, const HostTimeRecord* record) {
  if (!record) return E_POINTER;
  LockGuard guard(lock_);
  // Logged before the checks, so a call refused for its number or format still appears; a null
  // record does not, as there is nothing to copy.
  timeLog_.push_back({which, *record});
  if (which > kStoredPositions) return E_INVALIDARG;
  int64_t ticks = 0;
  if (!Decode(*record, &ticks)) return E_INVALIDARG;
  if (which == 0)
    position_ = ticks;
  else
    stored_[which - 1] = ticks;
  return S_OK;
}

HRESULT SimTransport::HostGetTime(DWORD which, HostTimeRecord* record) const {
  if (!record) return E_POINTER;
  LockGuard guard(lock_);
  if (which > kStoredPositions) return E_INVALIDARG;
  const int64_t ticks = which == 0 ? position_ : stored_[which - 1];
  // A stored position still at -1 was never set, so there is no time to answer.
  if (ticks < 0) return E_INVALIDARG;
  return Encode(ticks, record) ? S_OK : E_INVALIDARG;
}
