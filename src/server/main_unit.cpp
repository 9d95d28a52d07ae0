#include "server/main_unit.h"

#include "display/strip_display.h"
#include "params/state_ids.h"
#include "params/surface_state.h"
#include "server/main_unit_map.h"
#include "platform/hresult.h"
#include "server/surface_base.h"
#include "server/surface_hub.h"

CMainUnit::CMainUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : owner_(owner),
      unitOffset_(unitOffset),
      map_(std::make_unique<CMainUnitMap>(owner)),
      display_(std::make_unique<CStripDisplay>(owner)) {}

CMainUnit::~CMainUnit() = default;

HRESULT CMainUnit::SetUp() {
  KX_RETURN_IF_FAILED(map_->AddStateActions());
  if (CSurfaceHub* hub = GetHub())
    if (CSurfaceState* assign = hub->FindState(STATE_ENCODER_ASSIGN)) assign->SetValue(0);
  display_->ShowWelcome();
  display_->Reset();
  return S_OK;
}

void CMainUnit::SetUnitOffset(uint32_t offset) {
  unitOffset_ = offset;
  display_->Reset();
}

void CMainUnit::RefreshTick() { display_->OnRefresh(false); }
