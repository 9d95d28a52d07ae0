// Faults the simulated host can be told to show: interfaces it does not answer, calls that fail,
// and odd values a careless host hands out. Everything is off until a test asks for it.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "platform/critical_section.h"
#include "sim/sim_types.h"

enum class NameFault {
  None,
  // The buffer is filled to its last byte with no NUL anywhere.
  Unterminated,
  // The text is cut and terminated, but the length reported is the whole name's.
  LengthTooLarge,
};

class HostFaults {
 public:
  static constexpr uint32_t kForever = std::numeric_limits<uint32_t>::max();

  // QueryInterface answers E_NOINTERFACE for a hidden interface (IUnknown cannot be hidden).
  void HideInterface(HostInterface which);
  void ShowInterface(HostInterface which);
  bool Hidden(HostInterface which) const;

  // The call fails with `result` after `successes` more calls have succeeded, for `times` calls.
  void FailCall(HostMethod method, HRESULT result, uint32_t successes = 0, uint32_t times = kForever);
  void ClearFailure(HostMethod method);

  // GetParam answers this value (NaN, 2.0, -1.0, ...) for one parameter, or for every one.
  void ForceParam(const ParamKey& key, float value);
  // Every parameter of one type, on every strip and number (a key of its own still wins).
  void ForceParamType(DWORD type, float value);
  void ForceAllParams(float value);
  std::optional<float> ForcedParam(const ParamKey& key) const;

  // GetStripCount / GetCommandCount answer this count whatever the model holds (0xFFFFFFFF is
  // how a host's -1 arrives).
  void ForceStripCount(DWORD kind, DWORD count);
  void ForceCommandCount(DWORD count);
  std::optional<DWORD> ForcedStripCount(DWORD kind) const;
  std::optional<DWORD> ForcedCommandCount() const;

  // Applies to every text the host hands out: strip, parameter and command names, value texts.
  void SetNameFault(NameFault fault);
  NameFault CurrentNameFault() const;

  void ClearAll();

  // Counts one call of `method` and says whether it fails, and how.
  std::optional<HRESULT> OnCall(HostMethod method);
  uint32_t CallCount(HostMethod method) const;

 private:
  struct Failure {
    HRESULT result = E_FAIL;
    uint32_t successes = 0;
    uint32_t times = 0;
  };

  // Guards everything below.
  mutable CriticalSection lock_;
  bool hidden_[kHostInterfaceCount] = {};
  std::map<HostMethod, Failure> failures_;
  uint32_t calls_[kHostMethodCount] = {};
  std::map<ParamKey, float> forcedParams_;
  std::map<DWORD, float> forcedTypes_;
  std::optional<float> forcedAll_;
  std::map<DWORD, DWORD> forcedStripCounts_;
  std::optional<DWORD> forcedCommandCount_;
  NameFault nameFault_ = NameFault::None;
};
