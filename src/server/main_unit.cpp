#include "server/main_unit.h"

#include "display/strip_display.h"
#include "params/state_ids.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "sections/arm_safe_button.h"
#include "sections/command_button_map.h"
#include "sections/key_section.h"
#include "sections/master_section.h"
#include "sections/select_section.h"
#include "sections/strip_bank.h"
#include "server/main_unit_map.h"
#include "server/surface_base.h"
#include "server/surface_hub.h"

namespace {
constexpr int kStrips = 8;
constexpr uint32_t kBankSubscriptions = 1;
}  // namespace

CMainUnit::CMainUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : unitOffset_(unitOffset),
      select_(std::make_unique<CSelectSection>(&owner, static_cast<int32_t>(unitOffset))),
      master_(std::make_unique<CMasterSection>(&owner)),
      armSafe_(std::make_unique<CArmSafeButton>(&owner)),
      keys_(std::make_unique<CKeySection>(&owner)),
      commandButtons_(std::make_unique<CCommandButtonMap>()),
      map_(std::make_unique<CMainUnitMap>(owner)),
      stripBank_(std::make_unique<CStripBank>(kStrips, static_cast<int32_t>(unitOffset), &owner)),
      display_(std::make_unique<CStripDisplay>(owner)) {}

CMainUnit::~CMainUnit() {
  // No refresh may write to the display once it goes; the keys leave the states first.
  stripBank_->AttachDisplay(nullptr);
  // The command buttons listen to the map's messages, which go with it.
  commandButtons_->Clear();
  map_.reset();
}

HRESULT CMainUnit::SetUp() {
  KX_RETURN_IF_FAILED(map_->AddStateActions());
  select_->ResetOutput();
  KX_RETURN_IF_FAILED(select_->SetUp());
  KX_RETURN_IF_FAILED(keys_->SetUp());
  KX_RETURN_IF_FAILED(map_->AddCommandButtons(*commandButtons_));
  stripBank_->ResetOutput();
  KX_RETURN_IF_FAILED(stripBank_->SetUp(kBankSubscriptions));
  KX_RETURN_IF_FAILED(master_->SetUp());
  armSafe_->SetUp();
  if (CSurfaceHub* hub = GetHub())
    if (CSurfaceState* assign = hub->FindState(STATE_ENCODER_ASSIGN)) assign->SetValue(0);
  stripBank_->AttachDisplay(display_.get());
  display_->ShowWelcome();
  display_->Reset();
  return S_OK;
}

void CMainUnit::SetUnitOffset(uint32_t offset) {
  unitOffset_.store(offset, std::memory_order_release);
  display_->Reset();
  select_->SetUnitOffset(static_cast<int32_t>(offset));
  stripBank_->SetUnitOffset(static_cast<int32_t>(offset));
  stripBank_->OnStateChanged(0, 0);
}

void CMainUnit::RefreshTick() { display_->OnRefresh(false); }
