#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/com_types.h"
#include "sections/unit_strips.h"

class CArmSafeButton;
class CCommandButtonMap;
class CEqSection;
class CKeySection;
class CMainUnitMap;
class CMasterSection;
class CStatusLeds;
class CSurfaceBase;
class CTransportLamps;

// The controls of the main unit, built with its surface object and set up at every Connect.
class CMainUnit {
 public:
  static constexpr bool kExpansion = false;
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
  void BlankDisplay() { strips_.BlankDisplay(); }

  CStripBank& StripBank() { return strips_.StripBank(); }
  CSelectSection& SelectSection() { return strips_.SelectSection(); }
  CStatusLeds& StatusLeds() { return *statusLeds_; }
  CEqSection& EqSection() { return *eq_; }

 private:
  CSurfaceBase& owner_;
  std::atomic<uint32_t> unitOffset_;
  CUnitStrips strips_;
  std::unique_ptr<CStatusLeds> statusLeds_;
  std::unique_ptr<CEqSection> eq_;
  std::unique_ptr<CMasterSection> master_;
  std::unique_ptr<CArmSafeButton> armSafe_;
  std::unique_ptr<CKeySection> keys_;
  std::unique_ptr<CTransportLamps> lamps_;
  std::unique_ptr<CCommandButtonMap> commandButtons_;
  std::unique_ptr<CMainUnitMap> map_;
  // Set once this unit has bound the process's transport section to its keys.
  bool transportBound_ = false;
};
