// The module's type library (resource TYPELIB 1 of the module file): IDispatch of its dual
// interfaces served from it, and its registration. Only Windows has type libraries; elsewhere the
// module has none, IDispatch answers E_NOTIMPL and registration writes nothing for it.
#pragma once

#include <string>

#include "com_types.h"

class ModuleTypeLibrary {
 public:
  // IDispatch for the dual interface iid of object (that interface's pointer). Any thread.
  static HRESULT GetTypeInfoCount(UINT* count);
  static HRESULT GetTypeInfo(REFIID iid, UINT index, ITypeInfo** info);
  static HRESULT GetIDsOfNames(REFIID iid, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);
  static HRESULT Invoke(REFIID iid, void* object, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError);

  // Registers the library of the module file at modulePath.
  static HRESULT Register(const std::string& modulePath);
  // Removes this bitness's registration of the library; keepShared leaves what another build of
  // the module registered in the other view still relies on.
  static HRESULT Unregister(const GUID& libid, WORD major, WORD minor, bool keepShared);

  // Drops the loaded library; it is loaded again on the next call.
  static void Release();
};
