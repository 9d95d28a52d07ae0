#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/com_types.h"

class CEqSection;
class CMainUnitMap;
class CSelectSection;
class CStatusLeds;
class CStripBank;
class CStripDisplay;
class CSurfaceBase;
class CTransportLamps;

// The controls of the main unit, built with its surface object and set up at every Connect.
class CMainUnit {
 public:
  CMainUnit(CSurfaceBase& owner, uint32_t unitOffset);
  ~CMainUnit();
  CMainUnit(const CMainUnit&) = delete;
  CMainUnit& operator=(const CMainUnit&) = delete;

  // What builds runs once; what sends or sets modes runs every time, so a unit connected again
  // redraws the hardware exactly as one connected once. UI thread, under the hub's lock.
  HRESULT SetUp();
  // Renumbering by the hub: the strips follow their new global numbers.
  void SetUnitOffset(uint32_t offset);
  // The display step and the LED blink of a general refresh.
  void RefreshTick();

  CStripBank& StripBank() { return *stripBank_; }
  CSelectSection& SelectSection() { return *select_; }
  CStatusLeds& StatusLeds() { return *statusLeds_; }
  CEqSection& EqSection() { return *eq_; }

 private:
  std::atomic<uint32_t> unitOffset_;
  std::unique_ptr<CSelectSection> select_;
  std::unique_ptr<CStatusLeds> statusLeds_;
  std::unique_ptr<CEqSection> eq_;
  std::unique_ptr<CTransportLamps> lamps_;
  std::unique_ptr<CMainUnitMap> map_;
  std::unique_ptr<CStripBank> stripBank_;
  std::unique_ptr<CStripDisplay> display_;
  // Set once this unit has bound the process's transport section to its keys.
  bool transportBound_ = false;
};
