// The shared object's entry points and its load and unload hooks.
#include "platform/hresult.h"
#include "server/module.h"

extern "C" {
KX_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object) {
  return Guarded([&] { return ModuleGetClassObject(clsid, iid, object); });
}
KX_EXPORT HRESULT DllCanUnloadNow() {
  return Guarded([] { return ModuleCanUnloadNow(); });
}
KX_EXPORT HRESULT DllRegisterServer() {
  return Guarded([] { return ModuleRegisterServer(); });
}
KX_EXPORT HRESULT DllUnregisterServer() {
  return Guarded([] { return ModuleUnregisterServer(); });
}
}

namespace {
__attribute__((constructor)) void OnLoad() { ModuleStart(); }
// Runs at dlclose and also at exit when the host never unloaded the module.
__attribute__((destructor)) void OnUnload() { ModuleEnd(); }
}  // namespace
