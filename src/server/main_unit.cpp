#include "server/main_unit.h"

#include "params/state_ids.h"
#include "params/surface_state.h"
#include "platform/hresult.h"
#include "sections/arm_safe_button.h"
#include "sections/command_button_map.h"
#include "sections/key_section.h"
#include "sections/master_section.h"
#include "server/main_unit_map.h"
#include "server/surface_base.h"
#include "server/surface_hub.h"

namespace {

// The key section runs the function keys through the hub's table.
class HubFunctionKeyRunner final : public FunctionKeyRunner {
 public:
  HRESULT ExecuteFunctionKey(int index, int layer) override {
    CSurfaceHub* hub = GetHub();
    return hub ? hub->ExecuteFunctionKey(index, layer) : E_UNEXPECTED;
  }
};

FunctionKeyRunner& HubFunctionKeys() {
  static HubFunctionKeyRunner runner;
  return runner;
}

}  // namespace

CMainUnit::CMainUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : unitOffset_(unitOffset),
      strips_(owner, unitOffset),
      master_(std::make_unique<CMasterSection>(&owner)),
      armSafe_(std::make_unique<CArmSafeButton>(&owner)),
      keys_(std::make_unique<CKeySection>(&owner, HubFunctionKeys())),
      commandButtons_(std::make_unique<CCommandButtonMap>(owner.Host())),
      map_(std::make_unique<CMainUnitMap>(owner)) {}

CMainUnit::~CMainUnit() {
  // No refresh may write to the display once it goes; the keys leave the states first.
  strips_.StripBank().AttachDisplay(nullptr);
  // The command buttons listen to the map's messages, which go with it.
  commandButtons_->Clear();
  map_.reset();
}

HRESULT CMainUnit::SetUp() {
  KX_RETURN_IF_FAILED(map_->AddStateActions());
  KX_RETURN_IF_FAILED(strips_.SetUp());
  KX_RETURN_IF_FAILED(keys_->SetUp());
  KX_RETURN_IF_FAILED(map_->AddCommandButtons(*commandButtons_));
  KX_RETURN_IF_FAILED(master_->SetUp());
  armSafe_->SetUp();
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
