/*
 * Gives the expansion unit its own class ID and a persistence that succeeds without touching the
 * stream. Its interface table omits the function-key and property-page interfaces that
 * CControlSurface offers.
 */
#include "server/control_surface_bank.h"

#include "server/surface_hub.h"

const InterfaceEntry* CControlSurfaceBank::InterfaceTable() {
  static const InterfaceEntry table[] = {
      {&IID_IDispatch, &InterfaceCast<CControlSurfaceBank, IControlSurface>},
      {&IID_IControlSurface, &InterfaceCast<CControlSurfaceBank, IControlSurface>},
      {&IID_IPersistStream, &InterfaceCast<CControlSurfaceBank, IPersistStream>},
      {nullptr, nullptr},
  };
  return table;
}

HRESULT CControlSurfaceBank::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = CLSID_ControlSurfaceBank;
  return S_OK;
}

// S_FALSE is IPersistStream's answer for unchanged since the last save.
HRESULT CControlSurfaceBank::IsDirty() { return S_FALSE; }
HRESULT CControlSurfaceBank::Load(IStream*) { return S_OK; }
HRESULT CControlSurfaceBank::Save(IStream*, BOOL) { return S_OK; }
