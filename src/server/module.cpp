#include "server/module.h"

#include "midi/midi_input_router.h"
#include "midi/refresh_listener.h"
#include "params/state_registry.h"
#include "params/strip_reset.h"
#include "platform/com_object.h"
#include "server/control_surface.h"
#include "server/control_surface_bank.h"
#include "server/surface_hub.h"
#include "ui/property_page.h"

void ModuleStart() {
  CRefreshListenerSet::Create();
  CStateRegistry::Create();
  CStripResetChannel::Create();
  CSurfaceHub::Create();
  // What a routing pass or refresh walk staged is applied once it is over.
  CMidiInputRouter::SetAfterPassHook(&ApplyStagedStates);
  CRefreshListenerSet::Get()->SetAfterPassHook(&ApplyStagedStates);
}

void ModuleEnd() {
  CSurfaceHub::Destroy();
  CRefreshListenerSet::Destroy();
  CStateRegistry::Destroy();
  CStripResetChannel::Destroy();
}

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (SameGuid(clsid, CLSID_ControlSurface)) return ComObject<ClassFactoryOf<CControlSurface>>::Create(iid, object);
  if (SameGuid(clsid, CLSID_ControlSurfaceBank))
    return ComObject<ClassFactoryOf<CControlSurfaceBank>>::Create(iid, object);
  if (SameGuid(clsid, CLSID_ControlSurfacePropPage))
    return ComObject<ClassFactoryOf<CControlSurfacePropPage>>::Create(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleCanUnloadNow() { return ModuleLockCount() == 0 && ApplicationLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT ModuleRegisterServer() { return E_NOTIMPL; }
HRESULT ModuleUnregisterServer() { return E_NOTIMPL; }
