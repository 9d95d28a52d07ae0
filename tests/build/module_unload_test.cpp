// The module file loaded, used and unloaded as a host does, again and again: every object and
// host reference gone, DllCanUnloadNow S_OK, the file really unmapped, and no timer callback
// into it afterwards (a callback into unmapped code would end this program).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_refresh.h"
#include "support/tested_module.h"
#include "support/watchdog.h"

namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDMETHODCALLTYPE*)();

std::string ModulePath() { return TestedModulePath(); }

ComPtr<IControlSurface> Create(GetClassObjectFn getClassObject, const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()), S_OK);
  ComPtr<IControlSurface> unit;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid()), S_OK);
  }
  return unit;
}

TEST(ModuleUnload, LoadPlayAndUnloadLeavesNothingRunning) {
  const std::string path = ModulePath();
  ASSERT_FALSE(DynamicLibrary::IsInProcess(path));
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    SimHost host;
    {
      DynamicLibrary module(path);
      ASSERT_TRUE(module.IsLoaded()) << module.Error();
      const auto getClassObject = reinterpret_cast<GetClassObjectFn>(module.Symbol("DllGetClassObject"));
      const auto canUnloadNow = reinterpret_cast<NoArgumentFn>(module.Symbol("DllCanUnloadNow"));
      ASSERT_NE(getClassObject, nullptr);
      ASSERT_NE(canUnloadNow, nullptr);
      {
        ComPtr<IControlSurface> main = Create(getClassObject, CLSID_ControlSurface);
        ComPtr<IControlSurface> bank = Create(getClassObject, CLSID_ControlSurfaceBank);
        ASSERT_TRUE(main && bank);
        ASSERT_EQ(main->Connect(host.Unknown(), nullptr), S_OK);
        ASSERT_EQ(bank->Connect(host.Unknown(), nullptr), S_OK);
        RefreshPump pump(host);
        for (int cell = 0; cell < 8; ++cell) {
          for (DWORD message : HardwareInput::FaderMove(cell, 2000 * cell)) bank->MidiInShortMsg(message);
        }
        // The rewind key stays held: its repeat runs on the tick timer until the module goes.
        host.Transport().SetPosition({40, 1, 0});
        main->MidiInShortMsg(HardwareInput::Press(16, 19));
        pump.Run({main.Get(), bank.Get()}, 3);
        // The first step is the press's own; later ones come from the timer.
        WaitUntil(std::chrono::seconds(5), [&] { return host.Transport().Position().measure <= 38; });
        EXPECT_LE(host.Transport().Position().measure, 38);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        EXPECT_EQ(main->Disconnect(), S_OK);
        EXPECT_EQ(bank->Disconnect(), S_OK);
      }
      EXPECT_EQ(canUnloadNow(), S_OK);
    }
    EXPECT_FALSE(DynamicLibrary::IsInProcess(path));
    // Ten ticks' time for a stray timer callback to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(host.RefCount(), 0);
    EXPECT_EQ(host.OverReleases(), 0u);
  }
}

}  // namespace
