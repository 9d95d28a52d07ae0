/*
 * Gives fixed answers where no type library exists: dispatch lookups fail, while registration
 * reports success so that a caller checking its result can carry on.
 */
#include "../type_library.h"

HRESULT ModuleTypeLibrary::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

// The out pointer is cleared even though the call fails, so the caller is not left with a stale
// interface pointer.
HRESULT ModuleTypeLibrary::GetTypeInfo(REFIID, UINT, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT ModuleTypeLibrary::GetIDsOfNames(REFIID, REFIID, LPOLESTR*, UINT, DISPID*) { return E_NOTIMPL; }

HRESULT ModuleTypeLibrary::Invoke(REFIID, void*, DISPID, REFIID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT ModuleTypeLibrary::Register(const std::string&) { return S_OK; }
HRESULT ModuleTypeLibrary::Unregister(const GUID&, WORD, WORD, bool) { return S_OK; }
void ModuleTypeLibrary::Release() {}
