#include "fuzz/fuzz_module.h"

#include <memory>

#include "platform/code_page.h"
#include "platform/multimedia_timer.h"
#include "server/module.h"

namespace {

// The harness's own context, one per input.
std::unique_ptr<CModuleContext>& InputContext() {
  static std::unique_ptr<CModuleContext> context;
  return context;
}

// The context's timer, which it owns.
ManualTimer*& InputTimer() {
  static ManualTimer* timer = nullptr;
  return timer;
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A freed block stays poisoned for the next 16 MB of frees, dozens of inputs' worth: a use after
// free inside an input or the next one is still caught. The default 256 MB has the system hand out
// and zero fresh pages for every input, a sixth of its time. ASAN_OPTIONS still rules.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif
#endif

void FreshContextForInput() {
  // The narrow display whatever the machine's code page, so that an input replays the same
  // everywhere.
  SetMultibyteCodePageForTesting(false);
  InputContext().reset();
  InputTimer() = nullptr;
  // Unpaced output, as a host's own tests of other behaviour run.
  UserSettings settings;
  settings.wireBytesPerSecond = 0;
  // The repeat keys tick when the input says, not on a clock: an input takes the same path at
  // every run, and no thread is made for it.
  auto timer = std::make_unique<ManualTimer>();
  InputTimer() = timer.get();
  // A small ring: the recorder is exercised, wrapping included, without megabytes per input.
  InputContext() = std::make_unique<CModuleContext>(settings, nullptr, 256, std::move(timer));
}

void TickForInput(int ticks) {
  FuzzContext();
  for (int i = 0; i < ticks && InputTimer()->Fire(); ++i) {
  }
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
  InputTimer() = nullptr;
}
