// The shared object's entry points and its load and unload hooks.
#include "server/module.h"

extern "C" {
KX_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object) {
  return ModuleGetClassObject(clsid, iid, object);
}
KX_EXPORT HRESULT DllCanUnloadNow() { return ModuleCanUnloadNow(); }
KX_EXPORT HRESULT DllRegisterServer() { return ModuleRegisterServer(); }
KX_EXPORT HRESULT DllUnregisterServer() { return ModuleUnregisterServer(); }
}

namespace {
__attribute__((constructor)) void OnLoad() { ModuleStart(); }
__attribute__((destructor)) void OnUnload() { ModuleEnd(); }
}  // namespace
