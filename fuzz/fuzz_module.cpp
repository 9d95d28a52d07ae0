#include "fuzz/fuzz_module.h"

#include "platform/code_page.h"
#include "server/module.h"

void FreshModuleForInput() {
  // The narrow display whatever the machine's code page, so that an input replays the same
  // everywhere.
  SetMultibyteCodePageForTesting(false);
  ModuleEnd();
  ModuleStart();
}

ComPtr<IControlSurface> CreateUnit(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  if (FAILED(ModuleGetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()))) return nullptr;
  ComPtr<IControlSurface> unit;
  if (FAILED(factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid()))) return nullptr;
  return unit;
}

void CheckModuleUnloadable() { FUZZ_CHECK(ModuleCanUnloadNow() == S_OK); }
