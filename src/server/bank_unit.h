#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/com_types.h"

class CSelectSection;
class CStripBank;
class CStripDisplay;
class CSurfaceBase;

// The controls of the 8-channel expansion unit: strips, select keys and display. It binds no
// state of its own; its strips follow the states the main unit's keys set.
class CBankUnit {
 public:
  CBankUnit(CSurfaceBase& owner, uint32_t unitOffset);
  ~CBankUnit();
  CBankUnit(const CBankUnit&) = delete;
  CBankUnit& operator=(const CBankUnit&) = delete;

  HRESULT SetUp();
  void SetUnitOffset(uint32_t offset);
  void RefreshTick();

  CStripBank& StripBank() { return *stripBank_; }
  CSelectSection& SelectSection() { return *select_; }

 private:
  std::atomic<uint32_t> unitOffset_;
  std::unique_ptr<CSelectSection> select_;
  std::unique_ptr<CStripBank> stripBank_;
  std::unique_ptr<CStripDisplay> display_;
};
