#include <cstdlib>

#include "../user_settings.h"

StoredSetting ReadStoredSetting(const char* /*registryName*/, const char* environmentName, bool expectNumber) {
  StoredSetting stored;
  const char* value = std::getenv(environmentName);
  if (!value) return stored;
  if (!expectNumber) {
    stored.kind = StoredSetting::kText;
    stored.text = value;
    return stored;
  }
  // Digits only: a sign, a space or a suffix makes it something other than a number.
  uint64_t number = 0;
  const char* digit = value;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    number = number * 10 + static_cast<uint64_t>(*digit - '0');
    if (number > UINT32_MAX) break;
  }
  if (digit == value || *digit != '\0') {
    stored.kind = StoredSetting::kOtherType;
    return stored;
  }
  stored.kind = StoredSetting::kNumber;
  stored.number = static_cast<uint32_t>(number);
  return stored;
}
