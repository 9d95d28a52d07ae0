// The registry under HKEY_CLASSES_ROOT: the real one on Windows, a process-local store elsewhere,
// so that registration logic runs and is tested on both.
#pragma once

#include <string>

#include "com_types.h"

// 32- and 64-bit modules each see their own keys under CLSID; every other key is shared by both.
// Other is the view of the other bitness (on a 32-bit system the same as Own).
enum class RegistryView { Own, Other };

class ClassesRegistry {
 public:
  // Creates the key and its parents; sets a string value ("" names the default value).
  static HRESULT SetString(const std::string& key, const std::string& name, const std::string& value,
                           RegistryView view = RegistryView::Own);
  // S_OK with the value, S_FALSE when the key or value does not exist.
  static HRESULT GetString(const std::string& key, const std::string& name, std::string* value,
                           RegistryView view = RegistryView::Own);
  static bool KeyExists(const std::string& key, RegistryView view = RegistryView::Own);
  // Removes the key with everything below it; S_FALSE when it did not exist.
  static HRESULT DeleteTree(const std::string& key, RegistryView view = RegistryView::Own);
};
