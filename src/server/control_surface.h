/*
 * Extends the shared unit surface, instantiated for CMainUnit, with function-key access and
 * property pages. Settings and key targets are reached through the hub, while GetClassID and
 * GetPages answer from constants.
 */
#pragma once

#include "server/main_unit.h"
#include "server/unit_surface.h"

// The main unit's COM object.
class CControlSurface : public CUnitSurface<CMainUnit>, public IKX4410Properties, public ISpecifyPropertyPages {
 public:
  explicit CControlSurface(CModuleContext& context) : CUnitSurface(context) {}
  static const InterfaceEntry* InterfaceTable();

  // Persistence differs by unit: here it works on the hub's settings, whereas CControlSurfaceBank
  // reports no change and moves no bytes.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(IStream* pStm) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) override;

  HRESULT STDMETHODCALLTYPE GetFunctionTarget(int nFunIx, DWORD* pdwCmdTarget, int modifier) override;
  HRESULT STDMETHODCALLTYPE SetFunctionTarget(int nFunIx, DWORD dwCmdTarget, int modifier) override;
  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* pdwCount) override;
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD dwIndex, LPSTR pszName, DWORD* pcbName) override;

  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pPages) override;

 protected:
  bool IsMainUnit() const override { return true; }
};
