#pragma once

#include <cstdint>
#include <map>

#include "platform/critical_section.h"

class CSurfaceState;

// The process-wide registry of surface states by id.
class CStateRegistry {
 public:
  CStateRegistry() = default;
  virtual ~CStateRegistry() = default;
  CStateRegistry(const CStateRegistry&) = delete;
  CStateRegistry& operator=(const CStateRegistry&) = delete;

  void Register(CSurfaceState* state);
  void Unregister(CSurfaceState* state);
  CSurfaceState* Find(int32_t id);
  // Applies the values staged during a routing pass or a refresh walk.
  void ApplyStaged();

  static void Create();
  static void Destroy();
  static CStateRegistry* Get();

 private:
  // Guards states_.
  CriticalSection lock_;
  std::map<int32_t, CSurfaceState*> states_;
};
