#include "server/bank_unit.h"

#include "display/strip_display.h"
#include "platform/hresult.h"
#include "sections/select_section.h"
#include "sections/strip_bank.h"
#include "server/surface_base.h"

namespace {
constexpr int kStrips = 8;
constexpr uint32_t kBankSubscriptions = 1;
}  // namespace

CBankUnit::CBankUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : unitOffset_(unitOffset),
      select_(std::make_unique<CSelectSection>(&owner, static_cast<int32_t>(unitOffset))),
      stripBank_(std::make_unique<CStripBank>(kStrips, static_cast<int32_t>(unitOffset), &owner)),
      display_(std::make_unique<CStripDisplay>(owner)) {}

CBankUnit::~CBankUnit() {
  // No refresh may write to the display once it goes.
  stripBank_->AttachDisplay(nullptr);
}

HRESULT CBankUnit::SetUp() {
  select_->ResetOutput();
  KX_RETURN_IF_FAILED(select_->SetUp());
  stripBank_->ResetOutput();
  KX_RETURN_IF_FAILED(stripBank_->SetUp(kBankSubscriptions));
  stripBank_->AttachDisplay(display_.get());
  display_->Reset();
  return S_OK;
}

void CBankUnit::SetUnitOffset(uint32_t offset) {
  unitOffset_.store(offset, std::memory_order_release);
  select_->SetUnitOffset(static_cast<int32_t>(offset));
  stripBank_->SetUnitOffset(static_cast<int32_t>(offset));
  stripBank_->OnStateChanged(0, 0);
  display_->Reset();
}

void CBankUnit::RefreshTick() { display_->OnRefresh(false); }
