#include "fuzz/fuzz_module.h"

#include <memory>

#include "platform/code_page.h"
#include "server/module.h"

namespace {

// The harness's own context, one per input.
std::unique_ptr<CModuleContext>& InputContext() {
  static std::unique_ptr<CModuleContext> context;
  return context;
}

}  // namespace

void FreshContextForInput() {
  // The narrow display whatever the machine's code page, so that an input replays the same
  // everywhere.
  SetMultibyteCodePageForTesting(false);
  InputContext().reset();
  // Unpaced output, as a host's own tests of other behaviour run.
  UserSettings settings;
  settings.wireBytesPerSecond = 0;
  // A small ring: the recorder is exercised, wrapping included, without megabytes per input.
  InputContext() = std::make_unique<CModuleContext>(settings, nullptr, 1024);
}

CModuleContext& FuzzContext() {
  if (!InputContext()) FreshContextForInput();
  return *InputContext();
}

ComPtr<IControlSurface> CreateUnit(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  if (FAILED(ContextGetClassObject(FuzzContext(), clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())))
    return nullptr;
  ComPtr<IControlSurface> unit;
  if (FAILED(factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid()))) return nullptr;
  return unit;
}

void CheckModuleUnloadable() {
  FUZZ_CHECK(ModuleCanUnloadNow() == S_OK);
  // The input frees all it made, so that the fuzzer's own leak check sees only a real leak and
  // never runs an input a second time for the context the next one would have freed.
  InputContext().reset();
}
