#include "params/surface_state.h"

#include "params/state_registry.h"

CSurfaceState::CSurfaceState(int32_t id, int32_t initialValue) : value_(initialValue), id_(id) {
  if (CStateRegistry* registry = CStateRegistry::Get()) registry->Register(this);
}

CSurfaceState::~CSurfaceState() {
  if (CStateRegistry* registry = CStateRegistry::Get()) registry->Unregister(this);
}

int32_t CSurfaceState::GetValue() {
  LockGuard guard(lock_);
  return value_;
}

int32_t CSurfaceState::SetValue(int32_t v) {
  LockGuard guard(lock_);
  if (v > RangeMax()) v = RangeMax();
  if (v < RangeMin()) v = RangeMin();
  value_ = v;
  return 0;
}

int32_t CSurfaceState::RangeMax() {
  LockGuard guard(lock_);
  return rangeMax_;
}

int32_t CSurfaceState::RangeMin() {
  LockGuard guard(lock_);
  return rangeMin_;
}

void CSurfaceState::SetRange(int32_t minimum, int32_t maximum) {
  LockGuard guard(lock_);
  rangeMin_ = minimum;
  rangeMax_ = maximum;
}
