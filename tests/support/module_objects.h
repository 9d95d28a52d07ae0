// Creates the module's objects through its class factories, as a host does.
#pragma once

#include <gtest/gtest.h>

#include "host/surface_interfaces.h"
#include "platform/code_page.h"
#include "platform/com_ptr.h"
#include "server/module.h"
#include "server/surface_base.h"
#include "server/surface_hub.h"
#include "support/test_context.h"

inline ComPtr<IClassFactory> GetFactory(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(ContextGetClassObject(CurrentTestContext(), clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()),
            S_OK);
  return factory;
}

inline ComPtr<IControlSurface> CreateSurface(const CLSID& clsid) {
  ComPtr<IControlSurface> surface;
  ComPtr<IClassFactory> factory = GetFactory(clsid);
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IControlSurface, surface.ReleaseAndGetAddressOfVoid()), S_OK);
  }
  return surface;
}

inline ComPtr<IControlSurface> CreateMainUnit() { return CreateSurface(CLSID_ControlSurface); }
inline ComPtr<IControlSurface> CreateExpansionUnit() { return CreateSurface(CLSID_ControlSurfaceBank); }

// The unit's first global strip number (not visible through COM).
inline uint32_t UnitOffsetOf(const ComPtr<IControlSurface>& surface) {
  return static_cast<CSurfaceBase*>(surface.Get())->GetUnitOffset();
}

// Gives each test a context of its own, as a newly loaded module has.
class FreshContext : public testing::Test {
 protected:
  // Displays pick their variant when built: narrow, whatever the machine's code page.
  FreshContext() { SetMultibyteCodePageForTesting(false); }

  ScopedTestContext context_;
};
