#include "server/main_unit.h"

#include "midi/transport_link.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "sections/arm_safe_button.h"
#include "sections/command_button_map.h"
#include "sections/eq_section.h"
#include "sections/key_section.h"
#include "sections/master_section.h"
#include "sections/status_leds.h"
#include "sections/transport_lamps.h"
#include "server/main_unit_map.h"
#include "server/main_unit_transport.h"
#include "server/module_context.h"
#include "server/surface_base.h"
#include "server/surface_hub.h"
#include "server/trace_saver.h"

CMainUnit::CMainUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : owner_(owner),
      unitOffset_(unitOffset),
      strips_(owner, unitOffset, owner),
      statusLeds_(std::make_unique<CStatusLeds>(&owner)),
      eq_(std::make_unique<CEqSection>(&owner, owner.Hub().TransportSection())),
      master_(std::make_unique<CMasterSection>(&owner)),
      armSafe_(std::make_unique<CArmSafeButton>(&owner)),
      keys_(std::make_unique<CKeySection>(&owner, owner.Hub().FunctionKeys())),
      lamps_(std::make_unique<CTransportLamps>(&owner, owner.Hub().TransportSection())),
      commandButtons_(std::make_unique<CCommandButtonMap>(owner.Host(), owner.States())),
      map_(std::make_unique<CMainUnitMap>(owner, owner.Hub())) {}

CMainUnit::~CMainUnit() {
  // The transport keys let go of this unit's messages before they go.
  if (transportBound_) owner_.Hub().TransportSection().ClearBindings(&owner_);
  // No refresh may write to the display once it goes; the keys leave the states first.
  strips_.StripBank().AttachDisplay(nullptr);
  // The command buttons listen to the map's messages, which go with it.
  commandButtons_->Clear();
  map_.reset();
}

HRESULT CMainUnit::SetUp() {
  CSurfaceHub* hub = &owner_.Hub();
  CTransportSection& transport = hub->TransportSection();
  statusLeds_->ResetOutput();
  lamps_->ResetOutput();
  transport.ResetLampState();
  KX_RETURN_IF_FAILED(map_->AddStateActions());
  KX_RETURN_IF_FAILED(keys_->SetUp());
  KX_RETURN_IF_FAILED(map_->AddCommandButtons(*commandButtons_));
  // Another main unit's lamps may show the transport: these wait and take over when it goes.
  if (const HRESULT lamps = lamps_->AttachToTransport(); FAILED(lamps) && lamps != E_UNEXPECTED) return lamps;
  KX_RETURN_IF_FAILED(strips_.SetUp());
  KX_RETURN_IF_FAILED(eq_->SetUp());
  KX_RETURN_IF_FAILED(master_->SetUp());
  if (!transportBound_) {
    transportBound_ = true;
    KX_RETURN_IF_FAILED(BindTransportKeys(transport, *map_));
  }
  armSafe_->SetUp();
  // The jog follows FINE and SHIFT as they are, also when restored from a project.
  transport.SetJogMode(JogModeFor(owner_.States().GetStateValue(STATE_FINE), owner_.States().GetStateValue(STATE_SHIFT)));
  if (CSurfaceState* assign = hub->FindState(STATE_ENCODER_ASSIGN)) assign->SetValue(0);
  statusLeds_->InitialRefresh();
  strips_.StartDisplay(true);
  return S_OK;
}

void CMainUnit::SetUnitOffset(uint32_t offset) {
  unitOffset_.store(offset, std::memory_order_release);
  strips_.SetUnitOffset(offset);
}

namespace {
// About two seconds at a host's usual 30 general refreshes a second.
constexpr int32_t kNoticeRefreshes = 60;
}  // namespace

void CMainUnit::RefreshTick() {
  if (CTraceSaver* saver = owner_.Context().TraceSaver())
    if (const char* notice = saver->TakeNotice()) strips_.Display().ShowNotice(notice, kNoticeRefreshes);
  strips_.RefreshTick();
  statusLeds_->RefreshTick();
}
