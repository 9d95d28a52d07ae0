/*
 * Answers IDispatch calls from the type library in the module's own file, and registers or
 * unregisters a type library. The dispatch methods that need type information go through
 * TypeInfoOf, which loads the library on first use and shares it under a mutex until Release()
 * drops it. Register loads the library from the path it is given and leaves the shared one alone.
 */
#include <mutex>
#include <string>

#include "../com_ptr.h"
#include "../hresult.h"
#include "../module_path.h"
#include "../registry.h"
#include "../type_library.h"

namespace {

// The pointer size picks both this value and the key name below, so the two must stay in step.
constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
const char* const kSysKindKey = sizeof(void*) == 8 ? "win64" : "win32";

// The first call only measures. The -1 makes the length include the terminator, so "abc" measures
// 4 and is cut back to 3. Text that cannot be converted gives an empty string.
std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &result[0], length);
  result.resize(static_cast<size_t>(length - 1));
  return result;
}

std::string GuidText(const GUID& guid) {
  // The braced form takes 38 characters plus the terminator, so 40 is enough.
  char text[40];
  snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
           static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
           guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// Loaded at the first IDispatch call, from the module's own file.
struct Loaded {
  // Guards library.
  std::mutex mutex;
  ComPtr<ITypeLib> library;
};

Loaded& TheLibrary() {
  static Loaded* loaded = new Loaded;  // outlives static destruction: released only by Release()
  return *loaded;
}

HRESULT LoadLibraryOfModule(ComPtr<ITypeLib>* library) {
  Loaded& loaded = TheLibrary();
  std::lock_guard<std::mutex> guard(loaded.mutex);
  // A failed load is not remembered: while the pointer is empty, the next call tries again.
  if (!loaded.library) {
    const std::wstring path = Wide(ModuleFilePath());
    KX_RETURN_IF_FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, loaded.library.ReleaseAndGetAddressOf()));
  }
  *library = loaded.library;
  return S_OK;
}

HRESULT TypeInfoOf(REFIID iid, ComPtr<ITypeInfo>* info) {
  ComPtr<ITypeLib> library;
  KX_RETURN_IF_FAILED(LoadLibraryOfModule(&library));
  return library->GetTypeInfoOfGuid(iid, info->ReleaseAndGetAddressOf());
}

}  // namespace

HRESULT ModuleTypeLibrary::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT ModuleTypeLibrary::GetTypeInfo(REFIID iid, UINT index, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Index 0 is the only one, matching the count of 1 reported above.
  if (index != 0) return DISP_E_BADINDEX;
  ComPtr<ITypeInfo> found;
  KX_RETURN_IF_FAILED(TypeInfoOf(iid, &found));
  *info = found.Detach();
  return S_OK;
}

HRESULT ModuleTypeLibrary::GetIDsOfNames(REFIID iid, REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
  // IDispatch reserves this argument, which must be IID_NULL.
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  ComPtr<ITypeInfo> info;
  KX_RETURN_IF_FAILED(TypeInfoOf(iid, &info));
  return info->GetIDsOfNames(names, count, ids);
}

HRESULT ModuleTypeLibrary::Invoke(REFIID iid, void* object, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  ComPtr<ITypeInfo> info;
  KX_RETURN_IF_FAILED(TypeInfoOf(iid, &info));
  // object must point to the interface that iid describes, because the type info calls through its
  // vtable.
  return info->Invoke(object, id, flags, params, result, exception, argError);
}

HRESULT ModuleTypeLibrary::Register(const std::string& modulePath) {
  std::wstring path = Wide(modulePath);
  ComPtr<ITypeLib> library;
  KX_RETURN_IF_FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.ReleaseAndGetAddressOf()));
  // Keeps the trailing separator: "C:\kx\a.dll" gives "C:\kx\". Without a separator, npos + 1
  // wraps to 0, the folder is empty and null is passed.
  std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
  return RegisterTypeLib(library.Get(), &path[0], folder.empty() ? nullptr : &folder[0]);
}

HRESULT ModuleTypeLibrary::Unregister(const GUID& libid, WORD major, WORD minor, bool keepShared) {
  char version[16];
  // Type library keys write versions in hexadecimal, so 1.10 becomes "1.a".
  snprintf(version, sizeof version, "%x.%x", major, minor);
  const std::string libraryKey = "TypeLib\\" + GuidText(libid) + "\\" + version;
  const std::string pathKey = libraryKey + "\\0\\" + kSysKindKey;
  // Unregistering twice, or after another tool cleaned up, is no failure.
  if (!ClassesRegistry::KeyExists(pathKey)) return S_OK;
  if (keepShared) {
    // The system's unregistration also removes the interfaces' keys the other build still uses.
    const HRESULT removed = ClassesRegistry::DeleteTree(pathKey);
    return FAILED(removed) ? removed : S_OK;
  }
  return UnRegisterTypeLib(libid, major, minor, LOCALE_NEUTRAL, kSysKind);
}

void ModuleTypeLibrary::Release() {
  Loaded& loaded = TheLibrary();
  // Declared outside the locked block, so the library is released after the mutex is let go. A
  // later dispatch call loads it again.
  ComPtr<ITypeLib> released;
  {
    std::lock_guard<std::mutex> guard(loaded.mutex);
    released.Swap(loaded.library);
  }
}
