#pragma once

#include <memory>

#include "server/bank_unit.h"
#include "server/surface_base.h"

// The expansion unit's COM object; it stores nothing in the project.
class CControlSurfaceBank : public CSurfaceBase {
 public:
  CControlSurfaceBank();
  ~CControlSurfaceBank() override;

  static const InterfaceEntry* InterfaceTable();

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(IStream* pStm) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) override;

  HRESULT SetUpUnit() override;
  void SetUnitOffset(uint32_t offset) override;

 protected:
  void RefreshUnit() override;
  void DestroyUnit() override;

 private:
  std::unique_ptr<CBankUnit> unit_;
};
