// The unit's two-line, 55-column display: eight six-character cells per line, one per channel
// strip, separated by bars. Strips write cells; the unit's general refresh sends the lines that
// changed. Each surface object owns one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/critical_section.h"

class CMidiOwner;
class CStripDisplayVariant;
class OutputBudget;

class CStripDisplay {
 public:
  static constexpr int kUpperLine = 1;
  static constexpr int kLowerLine = 0;
  static constexpr int kCellCount = 8;
  // General refreshes during which the welcome text stays on the hardware.
  static constexpr int32_t kWelcomeRefreshes = 30;

  // Chooses the wide variant when a double-byte code page is active, once and for good. The
  // display sends through owner and asks budget before each line; both must outlive it.
  explicit CStripDisplay(CMidiOwner& owner);
  CStripDisplay(CMidiOwner& owner, OutputBudget& budget);
  ~CStripDisplay();
  CStripDisplay(const CStripDisplay&) = delete;
  CStripDisplay& operator=(const CStripDisplay&) = delete;

  // Blanks both lines and makes the next flush send them whether they changed or not. UI thread
  // (set-up at each Connect, renumbering).
  void Reset();
  // The unit's step of a general refresh: the first kWelcomeRefreshes calls send nothing, every
  // later one sends each line that changed since it was last sent (both when forceAll is set or
  // after a Reset). A line the budget cannot carry now stays owed and goes, with the text it has
  // then, at a later step; the line owed longest goes first. Refresh thread.
  void OnRefresh(bool forceAll);
  // Sends the welcome lines, but only while the display has never refreshed. UI thread.
  void ShowWelcome();
  // Blanks the hardware's display (both modes, then both lines as spaces), whatever the lines
  // hold and whatever the budget says; the lines themselves are left as they are. UI thread
  // (Disconnect).
  void Blank();
  // Writes text to cell 0..7 of line kUpperLine or kLowerLine (any non-zero line is the upper
  // one); other cells are ignored, and so is a null text. Narrow displays abbreviate the text to
  // six characters, wide ones show its first six and pad with spaces. Reads at most 63
  // characters; the caller's text is left as it is. Refresh and MIDI-in threads.
  void SetCell(int line, int cell, const char* text);
  // Shows text (ASCII, kept by the caller for good) on the upper line at the next general
  // refresh, for `refreshes` of them; then both lines as they are. Refresh thread.
  void ShowNotice(const char* text, int32_t refreshes);

 private:
  // Guards refreshCount_, noticeRefreshes_ and all of impl_ (line buffers, force flag, send buffer); held while
  // sending so that the lines reach the hardware in the order they were built.
  CriticalSection lock_;
  CMidiOwner& owner_;
  OutputBudget& budget_;
  std::unique_ptr<CStripDisplayVariant> impl_;
  // Stops at kWelcomeRefreshes: only "never refreshed" and "past the welcome" matter.
  int32_t refreshCount_ = 0;
  int32_t noticeRefreshes_ = 0;
};
