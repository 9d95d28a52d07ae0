#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com_types.h"
#include "sections/unit_strips.h"

class CSurfaceBase;

// The controls of the 8-channel expansion unit: strips, select keys and display. It binds no
// state of its own; its strips follow the states the main unit's keys set.
class CBankUnit {
 public:
  static constexpr bool kExpansion = true;
  CBankUnit(CSurfaceBase& owner, uint32_t unitOffset);
  CBankUnit(const CBankUnit&) = delete;
  CBankUnit& operator=(const CBankUnit&) = delete;

  HRESULT SetUp();
  void SetUnitOffset(uint32_t offset);
  void RefreshTick() { strips_.RefreshTick(); }
  void BlankDisplay() { strips_.BlankDisplay(); }

  CStripBank& StripBank() { return strips_.StripBank(); }
  CSelectSection& SelectSection() { return strips_.SelectSection(); }

 private:
  std::atomic<uint32_t> unitOffset_;
  CUnitStrips strips_;
};
