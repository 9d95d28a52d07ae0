#include "server/module.h"

#include <atomic>
#include <memory>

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
std::atomic<bool> moduleStarted{false};
// What test programs give the context in place of the user's settings.
std::atomic<const UserSettings*> testSettings{nullptr};

// Made at the first use after module start, not in it: module start runs under the loader's lock
// on Windows, where the user's settings must not be read from the registry.
CModuleContext* RootContext() {
  if (CModuleContext* context = moduleContext.load(std::memory_order_acquire)) return context;
  if (!moduleStarted.load(std::memory_order_acquire)) return nullptr;
  const UserSettings* forTests = testSettings.load(std::memory_order_acquire);
  auto made = std::make_unique<CModuleContext>(forTests ? *forTests : ReadUserSettings());
  CModuleContext* expected = nullptr;
  // Two first uses at once: one context wins, the other is thrown away unused.
  if (moduleContext.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return made.release();
  return expected;
}

}  // namespace

void SetModuleSettingsForTesting(const UserSettings* settings) {
  testSettings.store(settings, std::memory_order_release);
}

void ModuleStart() { moduleStarted.store(true, std::memory_order_release); }

void ModuleEnd() {
  moduleStarted.store(false, std::memory_order_release);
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
  CModuleContext* context = RootContext();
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
