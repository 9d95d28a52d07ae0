#pragma once

#include <cstdint>

#include <memory>

#include "platform/com_types.h"

class CMainUnitMap;
class CStripDisplay;
class CSurfaceBase;

// The controls of the main unit.
class CMainUnit {
 public:
  CMainUnit(CSurfaceBase& owner, uint32_t unitOffset);
  ~CMainUnit();
  CMainUnit(const CMainUnit&) = delete;
  CMainUnit& operator=(const CMainUnit&) = delete;

  // Runs at every Connect.
  HRESULT SetUp();
  void SetUnitOffset(uint32_t offset);
  // The display step and the LED blink of a general refresh.
  void RefreshTick();

 private:
  CSurfaceBase& owner_;
  uint32_t unitOffset_;
  std::unique_ptr<CMainUnitMap> map_;
  std::unique_ptr<CStripDisplay> display_;
};
