// DllMain and the exports. Under the loader lock nothing is built: the module's context is made
// at the first export called after it.
#include "platform/hresult.h"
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
      // At process exit other threads were stopped wherever they stood, perhaps holding our
      // locks: tear down only on a real unload. Nothing else frees the context, so an exit
      // leaves it whole.
      if (!reserved) ModuleEnd();
      break;
    default:
      break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return Guarded([&] { return ModuleGetClassObject(clsid, iid, object); });
}
STDAPI DllCanUnloadNow() {
  return Guarded([] { return ModuleCanUnloadNow(); });
}
STDAPI DllRegisterServer() {
  return Guarded([] { return ModuleRegisterServer(); });
}
STDAPI DllUnregisterServer() {
  return Guarded([] { return ModuleUnregisterServer(); });
}
