#pragma once

#include "server/bank_unit.h"
#include "server/unit_surface.h"

// The expansion unit's COM object; it stores nothing in the project.
class CControlSurfaceBank : public CUnitSurface<CBankUnit> {
 public:
  explicit CControlSurfaceBank(CModuleContext& context) : CUnitSurface(context) {}
  static const InterfaceEntry* InterfaceTable();

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(IStream* pStm) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) override;
};
