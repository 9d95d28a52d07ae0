#include "server/module.h"

#include <atomic>

#include "host/surface_interfaces.h"
#include "platform/com_object.h"
#include "platform/module_path.h"
#include "platform/type_library.h"
#include "platform/user_settings.h"
#include "server/module_context.h"
#include "server/object_map.h"
#include "server/registration.h"

namespace {

// The one root of the module's shared state: found here by the entry points and nowhere else.
std::atomic<CModuleContext*> moduleContext{nullptr};

}  // namespace

void ModuleStart() {
  if (moduleContext.load(std::memory_order_acquire)) return;
  moduleContext.store(new CModuleContext(ReadUserSettings()), std::memory_order_release);
}

void ModuleEnd() {
  CModuleContext* context = moduleContext.exchange(nullptr, std::memory_order_acq_rel);
  // A unit still alive (a host that exits without releasing it) keeps its context: freeing it
  // would leave the unit pointing at nothing.
  if (context && ApplicationLockCount() == 0) delete context;
  ModuleTypeLibrary::Release();
}

HRESULT ContextGetClassObject(CModuleContext& context, REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ServedClass& served : ServedClasses()) {
    if (SameGuid(clsid, *served.clsid)) return served.getClassObject(context, iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  CModuleContext* context = moduleContext.load(std::memory_order_acquire);
  if (!context) {
    if (object) *object = nullptr;
    return object ? E_UNEXPECTED : E_POINTER;
  }
  return ContextGetClassObject(*context, clsid, iid, object);
}

HRESULT ModuleCanUnloadNow() { return ModuleLockCount() == 0 && ApplicationLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT ModuleRegisterServer(RegistryAccess& registry) {
  return Guarded([&] {
    const std::string path = ModuleFilePath();
    for (const ServedClass& served : ServedClasses())
      KX_RETURN_IF_FAILED(RunRegistration(*served.script, path, registry));
    return ModuleTypeLibrary::Register(path);
  });
}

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
