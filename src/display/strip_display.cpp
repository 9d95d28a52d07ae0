/*
 * Fronts one display: a single lock orders cell writes, notices and refreshes, and a variant
 * chosen at construction holds the line text. Strip text goes through SetCell into the variant's
 * buffers only, and OnRefresh later has the variant flush what changed. Welcome, notice and
 * blanking instead send at once, past those buffers, so the text underneath survives and needs a
 * forced flush to come back.
 */
#include "display/strip_display.h"

#include "display/cell_text.h"
#include "display/strip_display_variants.h"
#include "midi/midi_owner.h"
#include "midi/surface_protocol.h"
#include "midi/wire_budget.h"
#include "platform/code_page.h"

namespace {

// Room for a host name (64-byte buffers) and its terminator.
constexpr std::size_t kCellInputCapacity = 64;
// A cell and the bar after it.
constexpr int kCellPitch = static_cast<int>(kCellTextLength) + 1;

std::unique_ptr<CStripDisplayVariant> MakeVariant(CMidiOwner& owner) {
  if (MultibyteCodePageActive()) return std::make_unique<CStripDisplayWide>(owner);
  return std::make_unique<CStripDisplayNarrow>(owner);
}

}  // namespace

CStripDisplay::CStripDisplay(CMidiOwner& owner) : CStripDisplay(owner, UnlimitedOutput()) {}

CStripDisplay::CStripDisplay(CMidiOwner& owner, OutputBudget& budget)
    : owner_(owner), budget_(budget), impl_(MakeVariant(owner)) {}

CStripDisplay::~CStripDisplay() = default;

void CStripDisplay::Reset() {
  LockGuard guard(lock_);
  impl_->Reset();
}

void CStripDisplay::ShowNotice(const char* text, int32_t refreshes) {
  if (!text || refreshes <= 0) return;
  LockGuard guard(lock_);
  impl_->SendNotice(text);
  noticeRefreshes_ = refreshes;
}

void CStripDisplay::OnRefresh(bool forceAll) {
  LockGuard guard(lock_);
  if (noticeRefreshes_ > 0) {
    // With refreshes at 3, two calls only count down and the third restores the lines. That flush
    // is forced because the notice never entered the sent copies, so comparing would find the
    // upper line unchanged.
    if (--noticeRefreshes_ > 0) return;
    impl_->Flush(true, budget_);
    return;
  }
  // Cells written during these calls stay in the buffers and go out with the first flush.
  if (refreshCount_ < kWelcomeRefreshes) {
    ++refreshCount_;
    return;
  }
  impl_->Flush(forceAll, budget_);
}

void CStripDisplay::ShowWelcome() {
  LockGuard guard(lock_);
  if (refreshCount_ == 0) impl_->ShowWelcome();
}

void CStripDisplay::Blank() {
  static const struct BlankLines {
    BYTE upper[SurfaceProtocol::kBlankLineMessageLength];
    BYTE lower[SurfaceProtocol::kBlankLineMessageLength];
    BlankLines() {
      SurfaceProtocol::BuildBlankLine(SurfaceProtocol::kUpperLineAddress, upper);
      SurfaceProtocol::BuildBlankLine(SurfaceProtocol::kLowerLineAddress, lower);
    }
  } lines;
  LockGuard guard(lock_);
  owner_.SendLong(sizeof SurfaceProtocol::kBlankModeAMessage, SurfaceProtocol::kBlankModeAMessage);
  owner_.SendLong(sizeof SurfaceProtocol::kBlankModeBMessage, SurfaceProtocol::kBlankModeBMessage);
  owner_.SendLong(sizeof lines.upper, lines.upper);
  owner_.SendLong(sizeof lines.lower, lines.lower);
}

void CStripDisplay::SetCell(int line, int cell, const char* text) {
  // Checked before any arithmetic: a column computed in 8 bits would wrap large cells into
  // the line.
  if (!text || cell < 0 || cell >= kCellCount) return;

  // Abbreviating works in place; do it on a copy so the caller's buffer is only read.
  char cellText[kCellInputCapacity];
  std::size_t length = 0;
  for (; length < kCellInputCapacity - 1 && text[length] != '\0'; ++length) cellText[length] = text[length];
  cellText[length] = '\0';
  impl_->Abbreviate(cellText);

  LockGuard guard(lock_);
  // Cell 7 starts at column 49 and ends at 54, the line's last column.
  impl_->WriteCell(line, cell * kCellPitch, cellText);
}
