// What every unit has: eight channel strips on a strip bank, the SEL keys and the two-line
// display, assembled once with the unit's surface object and set up again at every Connect.
#pragma once

#include <cstdint>

#include "display/strip_display.h"
#include "platform/com_types.h"
#include "sections/select_section.h"
#include "sections/strip_bank.h"

class CControlOwner;
class CMidiOwner;
class OutputBudget;

class CUnitStrips {
 public:
  static constexpr int kStrips = 8;

  // owner and the budget of its output, which the display asks before a line, must outlive the
  // strips. UI thread, under the hub's lock.
  CUnitStrips(CControlOwner& owner, uint32_t unitOffset, OutputBudget& outputBudget);
  // Detaches the display first: no refresh may write to it once it goes.
  ~CUnitStrips();
  CUnitStrips(const CUnitStrips&) = delete;
  CUnitStrips& operator=(const CUnitStrips&) = delete;

  // Forgets what was sent to an earlier connection and sets up the select keys and the strips;
  // the first failure stops. UI thread, at each Connect.
  HRESULT SetUp();
  // Gives the strips the display and blanks it, so that the next refresh redraws both lines;
  // the welcome lines go first when asked for (and only before the display's first refresh).
  void StartDisplay(bool welcome);
  // Renumbering: the select keys and strips follow the unit's new first strip.
  void SetUnitOffset(uint32_t offset);
  // The display's step of a general refresh.
  void RefreshTick() { display_.OnRefresh(false); }
  void BlankDisplay() { display_.Blank(); }

  CStripBank& StripBank() { return bank_; }
  CSelectSection& SelectSection() { return select_; }
  CStripDisplay& Display() { return display_; }

 private:
  CSelectSection select_;
  CStripBank bank_;
  CStripDisplay display_;
};
