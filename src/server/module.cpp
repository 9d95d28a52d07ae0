/*
 * Creates and destroys the process-wide objects and answers the COM calls for class objects,
 * unloading and registration. ModuleStart has to run before anything uses the hub or the
 * registries. Class lookup, registration and unregistration all walk ServedClasses(), so an entry
 * there is covered by all three.
 */
#include "server/module.h"

#include "host/surface_interfaces.h"
#include "midi/midi_input_router.h"
#include "midi/refresh_listener.h"
#include "params/state_registry.h"
#include "params/strip_reset.h"
#include "platform/com_object.h"
#include "platform/module_path.h"
#include "platform/monotonic_clock.h"
#include "platform/user_settings.h"
#include "platform/type_library.h"
#include "server/object_map.h"
#include "server/registration.h"
#include "server/surface_hub.h"

void ModuleStart() {
  CRefreshListenerSet::Create();
  CStateRegistry::Create();
  CStripResetChannel::Create();
  CSurfaceHub::Create();
  // Static because the hub is handed a reference to it, which must stay valid after this function
  // returns.
  static SystemMonotonicClock clock;
  GetHub()->SetUpTrace(ReadUserSettings(), clock);
  // What a routing pass or refresh walk staged is applied once it is over.
  CMidiInputRouter::SetAfterPassHook(&ApplyStagedStates);
  CRefreshListenerSet::Get()->SetAfterPassHook(&ApplyStagedStates);
}

void ModuleEnd() {
  // The hub goes first, while the listener set, state registry and reset channel it was created
  // after still exist.
  CSurfaceHub::Destroy();
  CRefreshListenerSet::Destroy();
  CStateRegistry::Destroy();
  CStripResetChannel::Destroy();
  ModuleTypeLibrary::Release();
}

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ServedClass& served : ServedClasses()) {
    if (SameGuid(clsid, *served.clsid)) return served.getClassObject(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleCanUnloadNow() { return ModuleLockCount() == 0 && ApplicationLockCount() == 0 ? S_OK : S_FALSE; }

// Stops at the first class that fails; the type library is registered only once every class has
// succeeded.
HRESULT ModuleRegisterServer(RegistryAccess& registry) {
  return Guarded([&] {
    const std::string path = ModuleFilePath();
    for (const ServedClass& served : ServedClasses())
      KX_RETURN_IF_FAILED(RunRegistration(*served.script, path, registry));
    return ModuleTypeLibrary::Register(path);
  });
}

// Unlike registration, carries on past failures so that as much as possible is removed, and
// returns the first error. A class's error takes precedence over the type library's.
HRESULT ModuleUnregisterServer(RegistryAccess& registry) {
  return Guarded([&] {
    HRESULT first = S_OK;
    for (const ServedClass& served : ServedClasses()) {
      const HRESULT hr = RunUnregistration(*served.script, registry);
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    const HRESULT library = ModuleTypeLibrary::Unregister(LIBID_SurfaceFramework, 1, 0, OtherBuildRegistered(registry));
    return FAILED(first) ? first : library;
  });
}

HRESULT ModuleRegisterServer() { return ModuleRegisterServer(ClassesRegistryAccess()); }
HRESULT ModuleUnregisterServer() { return ModuleUnregisterServer(ClassesRegistryAccess()); }
