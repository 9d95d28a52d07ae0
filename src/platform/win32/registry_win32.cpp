/*
 * Implements ClassesRegistry directly on HKEY_CLASSES_ROOT, with no cache or lock of its own. Each
 * method opens the key with the access it needs plus the flag from ViewAccess, and closes the
 * handle before it returns. In GetString and DeleteTree a missing key becomes S_FALSE, which
 * passes SUCCEEDED, so callers that need the difference must compare with S_OK.
 */
#include "../registry.h"

namespace {

// Selects the view opposite to the running build: with 8-byte pointers that is the 32-bit one. Own
// adds no flag, which leaves the choice to the system.
REGSAM ViewAccess(RegistryView view) {
  if (view == RegistryView::Own) return 0;
  return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

}  // namespace

HRESULT ClassesRegistry::SetString(const std::string& key, const std::string& name, const std::string& value,
                                   RegistryView view) {
  HKEY handle = nullptr;
  // Opens the key if it exists, and otherwise creates it with any missing parents.
  LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE | ViewAccess(view), nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  // A null name addresses the default value. The size counts the terminator, so "abc" is stored as
  // 4 bytes.
  status = RegSetValueExA(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT ClassesRegistry::GetString(const std::string& key, const std::string& name, std::string* value,
                                   RegistryView view) {
  if (!value) return E_POINTER;
  HKEY handle = nullptr;
  LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE | ViewAccess(view), &handle);
  if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  char buffer[1024];
  DWORD size = sizeof buffer;
  // RRF_RT_REG_SZ rejects other value types, and RegGetValueA ensures a terminator, so buffer can
  // be read as a C string. Text that does not fit in 1024 bytes with its terminator returns an
  // error and leaves *value untouched.
  status = RegGetValueA(handle, nullptr, name.empty() ? nullptr : name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size);
  RegCloseKey(handle);
  if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  *value = buffer;
  return S_OK;
}

bool ClassesRegistry::KeyExists(const std::string& key, RegistryView view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | ViewAccess(view), &handle) != ERROR_SUCCESS)
    return false;
  RegCloseKey(handle);
  return true;
}

HRESULT ClassesRegistry::DeleteTree(const std::string& key, RegistryView view) {
  HKEY handle = nullptr;
  LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS | ViewAccess(view), &handle);
  if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  // RegDeleteTree on an open key removes what is below it; the key itself goes next.
  status = RegDeleteTreeA(handle, nullptr);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  // RegDeleteKeyExA refuses a key that still has subkeys, so it runs only after the tree below is
  // gone. It takes the path again and therefore needs the view flag too.
  status = RegDeleteKeyExA(HKEY_CLASSES_ROOT, key.c_str(), ViewAccess(view), 0);
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}
