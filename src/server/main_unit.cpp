#include "server/main_unit.h"

#include "display/strip_display.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "sections/eq_section.h"
#include "sections/select_section.h"
#include "sections/status_leds.h"
#include "sections/strip_bank.h"
#include "sections/transport_lamps.h"
#include "server/main_unit_map.h"
#include "server/main_unit_transport.h"
#include "server/surface_base.h"
#include "server/surface_hub.h"

namespace {
constexpr int kStrips = 8;
constexpr uint32_t kBankSubscriptions = 1;
}  // namespace

CMainUnit::CMainUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : unitOffset_(unitOffset),
      select_(std::make_unique<CSelectSection>(&owner, static_cast<int32_t>(unitOffset))),
      statusLeds_(std::make_unique<CStatusLeds>(&owner)),
      eq_(std::make_unique<CEqSection>(&owner, GetHub()->TransportSection())),
      lamps_(std::make_unique<CTransportLamps>(&owner, GetHub()->TransportSection())),
      map_(std::make_unique<CMainUnitMap>(owner)),
      stripBank_(std::make_unique<CStripBank>(kStrips, static_cast<int32_t>(unitOffset), &owner)),
      display_(std::make_unique<CStripDisplay>(owner)) {}

CMainUnit::~CMainUnit() {
  // The transport keys let go of this unit's messages before they go.
  if (CSurfaceHub* hub = GetHub(); hub && transportBound_) hub->TransportSection().ClearBindings();
  // No refresh may write to the display once it goes; the keys leave the states first.
  stripBank_->AttachDisplay(nullptr);
  map_.reset();
}

HRESULT CMainUnit::SetUp() {
  CSurfaceHub* hub = GetHub();
  if (!hub) return E_UNEXPECTED;
  CTransportSection& transport = hub->TransportSection();
  statusLeds_->ResetOutput();
  lamps_->ResetOutput();
  transport.ResetLampState();
  KX_RETURN_IF_FAILED(map_->AddStateActions());
  select_->ResetOutput();
  KX_RETURN_IF_FAILED(select_->SetUp());
  KX_RETURN_IF_FAILED(lamps_->AttachToTransport());
  stripBank_->ResetOutput();
  KX_RETURN_IF_FAILED(stripBank_->SetUp(kBankSubscriptions));
  KX_RETURN_IF_FAILED(eq_->SetUp());
  if (!transportBound_) {
    transportBound_ = true;
    KX_RETURN_IF_FAILED(BindTransportKeys(transport, *map_));
  }
  // The jog follows FINE and SHIFT as they are, also when restored from a project.
  transport.SetJogMode(JogModeFor(StateValue(STATE_FINE), StateValue(STATE_SHIFT)));
  if (CSurfaceState* assign = hub->FindState(STATE_ENCODER_ASSIGN)) assign->SetValue(0);
  statusLeds_->InitialRefresh();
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

void CMainUnit::RefreshTick() {
  display_->OnRefresh(false);
  statusLeds_->RefreshTick();
}
