// The built module loaded by file name, its objects created through its exports, as a host does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/com_ptr.h"
#include "platform/com_types.h"
#include "platform/dynamic_library.h"
#include "platform/hresult.h"
#include "support/tested_module.h"

class ModuleFile {
 public:
  using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
  using NoArgumentFn = HRESULT(STDMETHODCALLTYPE*)();

  ModuleFile() : library_(TestedModulePath()) {}

  bool IsLoaded() const { return library_.IsLoaded(); }
  const std::string& Error() const { return library_.Error(); }

  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) const {
    auto entry = reinterpret_cast<GetClassObjectFn>(library_.Symbol("DllGetClassObject"));
    return entry ? entry(clsid, iid, object) : E_FAIL;
  }
  HRESULT CanUnloadNow() const {
    auto entry = reinterpret_cast<NoArgumentFn>(library_.Symbol("DllCanUnloadNow"));
    return entry ? entry() : E_FAIL;
  }

  // A new plain object of the class, asked for iid.
  template <typename T>
  HRESULT Create(REFCLSID clsid, REFIID iid, ComPtr<T>* object) const {
    ComPtr<IClassFactory> factory;
    KX_RETURN_IF_FAILED(GetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()));
    return factory->CreateInstance(nullptr, iid, object->ReleaseAndGetAddressOfVoid());
  }

 private:
  DynamicLibrary library_;
};
