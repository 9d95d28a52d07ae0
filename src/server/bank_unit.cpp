#include "server/bank_unit.h"

#include "display/strip_display.h"
#include "server/surface_base.h"

CBankUnit::CBankUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : owner_(owner), unitOffset_(unitOffset), display_(std::make_unique<CStripDisplay>(owner)) {}

CBankUnit::~CBankUnit() = default;

HRESULT CBankUnit::SetUp() {
  display_->Reset();
  return S_OK;
}

void CBankUnit::SetUnitOffset(uint32_t offset) {
  unitOffset_ = offset;
  display_->Reset();
}

void CBankUnit::RefreshTick() { display_->OnRefresh(false); }
