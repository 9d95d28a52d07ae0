#pragma once

#include <cstdint>

#include <memory>

#include "platform/com_types.h"

class CStripDisplay;
class CSurfaceBase;

// The controls of the 8-channel expansion unit.
class CBankUnit {
 public:
  CBankUnit(CSurfaceBase& owner, uint32_t unitOffset);
  ~CBankUnit();
  CBankUnit(const CBankUnit&) = delete;
  CBankUnit& operator=(const CBankUnit&) = delete;

  HRESULT SetUp();
  void SetUnitOffset(uint32_t offset);
  void RefreshTick();

 private:
  CSurfaceBase& owner_;
  uint32_t unitOffset_;
  std::unique_ptr<CStripDisplay> display_;
};
