// The body both surface objects share: the unit's controls, built with the object under the
// hub's structure lock, set up at every Connect and torn down before the object leaves the hub.
#pragma once

#include <cstdint>
#include <memory>

#include "server/surface_base.h"
#include "server/surface_hub.h"

template <typename Unit>
class CUnitSurface : public CSurfaceBase {
 public:
  explicit CUnitSurface(CModuleContext& context) : CSurfaceBase(context) {
    HubStructureGuard guard(Hub());
    RoutingBatch batch(Router());
    unit_ = std::make_unique<Unit>(*this, GetUnitOffset());
    Made(Unit::kExpansion);
  }
  // The unit's controls go before the base leaves the hub.
  ~CUnitSurface() override { ReleaseUnit(); }

  HRESULT SetUpUnit() override {
    RoutingBatch batch(Router());
    return unit_ ? unit_->SetUp() : E_UNEXPECTED;
  }
  void SetUnitOffset(uint32_t offset) override {
    StoreUnitOffset(offset);
    if (unit_) unit_->SetUnitOffset(offset);
  }

 protected:
  void RefreshUnit() override {
    if (unit_) unit_->RefreshTick();
  }
  void BlankDisplay() override {
    if (unit_) unit_->BlankDisplay();
  }
  void DestroyUnit() override { ReleaseUnit(); }
  // Null once released.
  Unit* UnitControls() { return unit_.get(); }
  // The controls stop listening before the object itself goes: once its destructor has begun, a
  // state change on another unit's thread must no longer send through it.
  void ReleaseUnit() {
    HubStructureGuard guard(Hub());
    RoutingBatch batch(Router());
    unit_.reset();
  }

 private:
  std::unique_ptr<Unit> unit_;
};
