// The registry under HKEY_CLASSES_ROOT: the real one on Windows, a process-local store elsewhere,
// so that registration logic runs and is tested on both.
#pragma once

#include <string>

#include "com_types.h"

class ClassesRegistry {
 public:
  // Creates the key and its parents; sets a string value ("" names the default value).
  static HRESULT SetString(const std::string& key, const std::string& name, const std::string& value);
  // S_OK with the value, S_FALSE when the key or value does not exist.
  static HRESULT GetString(const std::string& key, const std::string& name, std::string* value);
  static bool KeyExists(const std::string& key);
  // Removes the key with everything below it; S_FALSE when it did not exist.
  static HRESULT DeleteTree(const std::string& key);
};
