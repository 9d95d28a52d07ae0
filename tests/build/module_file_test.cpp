// The built module file, loaded the way a host loads it: by file name, through its exports.
#include <gtest/gtest.h>

#include <string>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/com_types.h"
#include "platform/dynamic_library.h"
#include "sim/sim_host.h"
#include "support/tested_module.h"

namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDMETHODCALLTYPE*)();

// The build puts the module beside the test program, as an installation puts it beside a host.
std::string ModulePath() { return TestedModulePath(); }

// Each test gets its own fixture and so its own DynamicLibrary. Objects made by a test must be
// released before the fixture is destroyed, because their code lives in the module.
class ModuleFileTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests need not check the load
  // again.
  void SetUp() override { ASSERT_TRUE(module_.IsLoaded()) << ModulePath() << ": " << module_.Error(); }

  template <typename Fn>
  Fn Entry(const char* name) const {
    // The cast checks nothing: Fn must match the export's signature and calling convention.
    return reinterpret_cast<Fn>(module_.Symbol(name));
  }

  DynamicLibrary module_{ModulePath()};
};

TEST_F(ModuleFileTest, ExportsTheFourEntryPoints) {
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
    // Not fatal, so one run reports each missing name.
    EXPECT_NE(module_.Symbol(name), nullptr) << name;
  }
}

TEST_F(ModuleFileTest, RefusesAnUnknownClassAndClearsTheResult) {
  const auto getClassObject = Entry<GetClassObjectFn>("DllGetClassObject");
  ASSERT_NE(getClassObject, nullptr);
  const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Starts as a non-null pointer to itself; otherwise the null check below would pass even if the
  // call left it untouched.
  void* object = &object;
  EXPECT_EQ(getClassObject(unknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ModuleFileTest, ClassFactoriesHoldTheModuleUntilReleased) {
  const auto getClassObject = Entry<GetClassObjectFn>("DllGetClassObject");
  const auto canUnloadNow = Entry<NoArgumentFn>("DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  // The starting point: only if nothing holds the module yet can the S_FALSE below be put down to
  // the factory.
  ASSERT_EQ(canUnloadNow(), S_OK);

  struct Case {
    const char* name;
    const CLSID* clsid;
  };
  for (const Case& c : {Case{"surface", &CLSID_ControlSurface}, Case{"bank", &CLSID_ControlSurfaceBank}}) {
    SCOPED_TRACE(c.name);
    void* object = nullptr;
    ASSERT_EQ(getClassObject(*c.clsid, IID_IClassFactory, &object), S_OK);
    ASSERT_NE(object, nullptr);
    auto* factory = static_cast<IClassFactory*>(object);
    // No object has been created from the factory, so the factory alone must hold the module.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // A raw pointer keeps the release at this exact step, between the two checks. The S_OK after
    // it is also the starting point for the next class.
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
  }
}

// The names come from the module's own string table (its resources, on Windows).
TEST_F(ModuleFileTest, NamesTheSpecialActionsFromItsStrings) {
  const auto getClassObject = Entry<GetClassObjectFn>("DllGetClassObject");
  ASSERT_NE(getClassObject, nullptr);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(CLSID_ControlSurface, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()), S_OK);
  ComPtr<IKX4410Properties> properties;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKX4410Properties, properties.ReleaseAndGetAddressOfVoid()), S_OK);
  ComPtr<IControlSurface> surface;
  // Asks the same object for its second interface, so the surface that is connected is the one
  // whose names are read.
  ASSERT_EQ(properties.As(IID_IControlSurface, &surface), S_OK);
  SimHost host;
  ASSERT_EQ(surface->Connect(host.Unknown(), nullptr), S_OK);
  // Listed by command index: 0 must answer All Safe and 7 Close Window.
  const char* const names[] = {"All Safe",       "Clear Solos",   "Clear Mutes",     "Send Enter Key",
                               "Send Space Key", "Cancel Dialog", "Send Escape Key", "Close Window"};
  for (DWORD i = 0; i < 8; ++i) {
    char name[64] = {};
    // Passed by address, so it is set to the buffer size again for each name.
    DWORD length = sizeof name;
    EXPECT_EQ(properties->GetCommandInfo(i, name, &length), S_OK);
    EXPECT_STREQ(name, names[i]);
  }
  // The host's count is read only after the disconnect and the release of each pointer. Left to
  // their destructors, the pointers would still be alive at the check.
  surface->Disconnect();
  surface.Reset();
  properties.Reset();
  factory.Reset();
  EXPECT_EQ(host.RefCount(), 0);
}

}  // namespace
