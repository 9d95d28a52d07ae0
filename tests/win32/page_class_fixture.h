// The property page's class registered with COM from the built module, as the host's COM finds it
// for the system's property frame; registration in the registry is not these tests' business.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "support/module_file.h"

class PageClassRegistered : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_TRUE(module.IsLoaded()) << module.Error();
    ASSERT_EQ(
        module.GetClassObject(CLSID_ControlSurfacePropPage, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()),
        S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_ControlSurfacePropPage, factory.Get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
  }
  void TearDown() override {
    if (cookie) CoRevokeClassObject(cookie);
    factory.Reset();
    CoUninitialize();
  }

  ModuleFile module;
  ComPtr<IClassFactory> factory;
  DWORD cookie = 0;
};
