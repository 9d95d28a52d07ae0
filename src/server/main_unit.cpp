#include "server/main_unit.h"

#include "params/state_ids.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "server/main_unit_map.h"
#include "server/surface_base.h"
#include "server/surface_hub.h"

CMainUnit::CMainUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : unitOffset_(unitOffset), strips_(owner, unitOffset), map_(std::make_unique<CMainUnitMap>(owner)) {}

CMainUnit::~CMainUnit() {
  // No refresh may write to the display once it goes; the keys leave the states first.
  strips_.StripBank().AttachDisplay(nullptr);
  map_.reset();
}

HRESULT CMainUnit::SetUp() {
  KX_RETURN_IF_FAILED(map_->AddStateActions());
  KX_RETURN_IF_FAILED(strips_.SetUp());
  if (CSurfaceHub* hub = GetHub())
    if (CSurfaceState* assign = hub->FindState(STATE_ENCODER_ASSIGN)) assign->SetValue(0);
  strips_.StartDisplay(true);
  return S_OK;
}

void CMainUnit::SetUnitOffset(uint32_t offset) {
  unitOffset_.store(offset, std::memory_order_release);
  strips_.SetUnitOffset(offset);
}

void CMainUnit::RefreshTick() { strips_.RefreshTick(); }
