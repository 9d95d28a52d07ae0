#include "params/state_registry.h"

#include <memory>

#include "params/surface_state.h"

namespace {
std::unique_ptr<CStateRegistry> instance;
}

void CStateRegistry::Register(CSurfaceState* state) {
  LockGuard guard(lock_);
  states_[state->Id()] = state;
}

void CStateRegistry::Unregister(CSurfaceState* state) {
  LockGuard guard(lock_);
  auto found = states_.find(state->Id());
  if (found != states_.end() && found->second == state) states_.erase(found);
}

CSurfaceState* CStateRegistry::Find(int32_t id) {
  LockGuard guard(lock_);
  auto found = states_.find(id);
  return found == states_.end() ? nullptr : found->second;
}

void CStateRegistry::ApplyStaged() {}

void CStateRegistry::Create() {
  if (!instance) instance = std::make_unique<CStateRegistry>();
}
void CStateRegistry::Destroy() { instance.reset(); }
CStateRegistry* CStateRegistry::Get() { return instance.get(); }
