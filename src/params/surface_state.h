#pragma once

#include <cstdint>

#include "platform/critical_section.h"

// One shared integer mode of the surface, registered in the state registry under its id.
class CSurfaceState {
 public:
  CSurfaceState(int32_t id, int32_t initialValue);
  virtual ~CSurfaceState();
  CSurfaceState(const CSurfaceState&) = delete;
  CSurfaceState& operator=(const CSurfaceState&) = delete;

  int32_t Id() const { return id_; }
  int32_t GetValue();
  // Clamps to RangeMin..RangeMax (the lower limit wins when they cross) and stores.
  virtual int32_t SetValue(int32_t v);
  virtual int32_t RangeMax();
  virtual int32_t RangeMin();
  void SetRange(int32_t minimum, int32_t maximum);

 protected:
  // Guards value and range; held while observers run.
  CriticalSection lock_;
  int32_t value_;
  int32_t rangeMax_ = 0;
  int32_t rangeMin_ = 0;

 private:
  const int32_t id_;
};
