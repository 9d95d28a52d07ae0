// What the module reads from the current user's own settings, once at module start: values under
// HKEY_CURRENT_USER\Software\Vortan\KX4410 on Windows, environment variables elsewhere. The module
// never writes them. A value of the wrong type or out of range leaves the default.
#pragma once

#include <cstdint>
#include <string>

struct UserSettings {
  static constexpr uint32_t kDinBytesPerSecond = 3125;
  static constexpr uint32_t kMaxTraceLevel = 2;

  // Output budget of each unit; 0 lifts the limit.
  uint32_t wireBytesPerSecond = kDinBytesPerSecond;
  // Where traces are saved (UTF-8); empty: nowhere, the ring still runs.
  std::string traceFolder;
  // 0 no ring, 1 MIDI and host events, 2 also every host call with its answer.
  uint32_t traceLevel = 1;
};

UserSettings ReadUserSettings();

// One stored value as the platform holds it.
struct StoredSetting {
  enum Kind { kMissing, kNumber, kText, kOtherType };
  Kind kind = kMissing;
  uint32_t number = 0;
  std::string text;
};

// The platform's half: a DWORD under registryName, or the environment variable environmentName
// (a number when it is a decimal that fits 32 bits and expectNumber is set).
StoredSetting ReadStoredSetting(const char* registryName, const char* environmentName, bool expectNumber);
