/*
 * Ties one unit's select keys, strip bank and display together. SetUp clears each section's output
 * state before setting that section up, select keys first. StartDisplay then lends the bank a
 * pointer to the display.
 */
#include "sections/unit_strips.h"

#include "params/control_owner.h"
#include "platform/hresult.h"

namespace {
// The bank follows both bank offsets.
constexpr uint32_t kBankSubscriptions = 1;
}  // namespace

CUnitStrips::CUnitStrips(CControlOwner& owner, uint32_t unitOffset, OutputBudget& outputBudget)
    : select_(&owner, static_cast<int32_t>(unitOffset)),
      bank_(kStrips, static_cast<int32_t>(unitOffset), &owner),
      display_(owner, outputBudget) {}

// Members go in reverse order, so display_ is destroyed while bank_ still exists and would keep
// its pointer.
CUnitStrips::~CUnitStrips() { bank_.AttachDisplay(nullptr); }

HRESULT CUnitStrips::SetUp() {
  select_.ResetOutput();
  KX_RETURN_IF_FAILED(select_.SetUp());
  bank_.ResetOutput();
  return bank_.SetUp(kBankSubscriptions);
}

void CUnitStrips::StartDisplay(bool welcome) {
  bank_.AttachDisplay(&display_);
  if (welcome) display_.ShowWelcome();
  display_.Reset();
}

void CUnitStrips::SetUnitOffset(uint32_t offset) {
  display_.Reset();
  select_.SetUnitOffset(static_cast<int32_t>(offset));
  bank_.SetUnitOffset(static_cast<int32_t>(offset));
  bank_.OnStateChanged(0, 0);
}
