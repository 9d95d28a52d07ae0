// The output rate as a user stores it (the registry on Windows, the environment elsewhere),
// removed again at the end. A test that uses it runs alone on Windows: the registry is shared.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

class StoredWireRate {
 public:
  explicit StoredWireRate(uint32_t bytesPerSecond) {
#ifdef _WIN32
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vortan\\KX4410", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const DWORD value = bytesPerSecond;
    RegSetValueExA(key, "WireBytesPerSecond", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
#else
    setenv("KX4410_WIRE_BYTES_PER_SECOND", std::to_string(bytesPerSecond).c_str(), 1);
#endif
  }
  ~StoredWireRate() {
#ifdef _WIN32
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vortan\\KX4410", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, "WireBytesPerSecond");
      RegCloseKey(key);
    }
#else
    unsetenv("KX4410_WIRE_BYTES_PER_SECOND");
#endif
  }
};
