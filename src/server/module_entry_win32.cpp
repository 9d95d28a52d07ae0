// DllMain and the exports. Under the loader lock only the singletons are built: their
// constructors start no thread and wait for nothing (the timer starts with its first client).
#include "platform/module_instance.h"
#include "server/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      SetModuleInstance(instance);
      ModuleStart();
      break;
    case DLL_PROCESS_DETACH:
      // At process exit other threads are already gone; tear down only on a real unload.
      if (!reserved) ModuleEnd();
      break;
    default:
      break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return ModuleGetClassObject(clsid, iid, object);
}
STDAPI DllCanUnloadNow() { return ModuleCanUnloadNow(); }
STDAPI DllRegisterServer() { return ModuleRegisterServer(); }
STDAPI DllUnregisterServer() { return ModuleUnregisterServer(); }
