/*
 * Holds the faults a test has asked for and answers the simulated host's questions about them.
 * Setters and queries share one lock, so a test can change a fault while another thread is calling
 * the host. Most queries only read, but OnCall also counts the call and uses up the planned
 * successes and failures.
 */
#include "sim/host_faults.h"

void HostFaults::HideInterface(HostInterface which) {
  // Unknown stays visible, and Count is turned away before it can serve as an index.
  if (which == HostInterface::Unknown || which == HostInterface::Count) return;
  LockGuard guard(lock_);
  hidden_[static_cast<size_t>(which)] = true;
}

void HostFaults::ShowInterface(HostInterface which) {
  if (which == HostInterface::Count) return;
  LockGuard guard(lock_);
  hidden_[static_cast<size_t>(which)] = false;
}

bool HostFaults::Hidden(HostInterface which) const {
  if (which == HostInterface::Count) return true;
  LockGuard guard(lock_);
  return hidden_[static_cast<size_t>(which)];
}

void HostFaults::FailCall(HostMethod method, HRESULT result, uint32_t successes, uint32_t times) {
  LockGuard guard(lock_);
  // Replaces an earlier plan for the method, so both of its counters start afresh.
  failures_[method] = {result, successes, times};
}

void HostFaults::ClearFailure(HostMethod method) {
  LockGuard guard(lock_);
  failures_.erase(method);
}

void HostFaults::ForceParam(const ParamKey& key, float value) {
  LockGuard guard(lock_);
  forcedParams_[key] = value;
}

void HostFaults::ForceParamType(DWORD type, float value) {
  LockGuard guard(lock_);
  forcedTypes_[type] = value;
}

void HostFaults::ForceAllParams(float value) {
  LockGuard guard(lock_);
  forcedAll_ = value;
}

// The narrowest setting wins: the key's own value, then its type's, then the one for all
// parameters. An empty result means that nothing is forced.
std::optional<float> HostFaults::ForcedParam(const ParamKey& key) const {
  LockGuard guard(lock_);
  const auto it = forcedParams_.find(key);
  if (it != forcedParams_.end()) return it->second;
  const auto type = forcedTypes_.find(key.type);
  if (type != forcedTypes_.end()) return type->second;
  return forcedAll_;
}

void HostFaults::ForceStripCount(DWORD kind, DWORD count) {
  LockGuard guard(lock_);
  forcedStripCounts_[kind] = count;
}

void HostFaults::ForceCommandCount(DWORD count) {
  LockGuard guard(lock_);
  forcedCommandCount_ = count;
}

std::optional<DWORD> HostFaults::ForcedStripCount(DWORD kind) const {
  LockGuard guard(lock_);
  const auto it = forcedStripCounts_.find(kind);
  if (it == forcedStripCounts_.end()) return std::nullopt;
  return it->second;
}

std::optional<DWORD> HostFaults::ForcedCommandCount() const {
  LockGuard guard(lock_);
  return forcedCommandCount_;
}

void HostFaults::SetNameFault(NameFault fault) {
  LockGuard guard(lock_);
  nameFault_ = fault;
}

NameFault HostFaults::CurrentNameFault() const {
  LockGuard guard(lock_);
  return nameFault_;
}

// The call counters are left alone, so CallCount keeps running across a ClearAll.
void HostFaults::ClearAll() {
  LockGuard guard(lock_);
  for (bool& hidden : hidden_) hidden = false;
  failures_.clear();
  forcedParams_.clear();
  forcedTypes_.clear();
  forcedAll_.reset();
  forcedStripCounts_.clear();
  forcedCommandCount_.reset();
  nameFault_ = NameFault::None;
}

// With successes 2 and times 1, calls one and two pass, the third fails and later ones pass again.
// A call is counted whether it fails or not.
std::optional<HRESULT> HostFaults::OnCall(HostMethod method) {
  LockGuard guard(lock_);
  ++calls_[static_cast<size_t>(method)];
  const auto it = failures_.find(method);
  if (it == failures_.end()) return std::nullopt;
  Failure& failure = it->second;
  if (failure.successes > 0) {
    --failure.successes;
    return std::nullopt;
  }
  if (failure.times == 0) return std::nullopt;
  // kForever is not counted down, so such a failure lasts until it is cleared or replaced.
  if (failure.times != kForever) --failure.times;
  return failure.result;
}

uint32_t HostFaults::CallCount(HostMethod method) const {
  LockGuard guard(lock_);
  return calls_[static_cast<size_t>(method)];
}
