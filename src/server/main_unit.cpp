#include "server/main_unit.h"

#include "display/strip_display.h"
#include "server/surface_base.h"

CMainUnit::CMainUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : owner_(owner), unitOffset_(unitOffset), display_(std::make_unique<CStripDisplay>(owner)) {}

CMainUnit::~CMainUnit() = default;

HRESULT CMainUnit::SetUp() {
  display_->ShowWelcome();
  display_->Reset();
  return S_OK;
}

void CMainUnit::SetUnitOffset(uint32_t offset) {
  unitOffset_ = offset;
  display_->Reset();
}

void CMainUnit::RefreshTick() { display_->OnRefresh(false); }
