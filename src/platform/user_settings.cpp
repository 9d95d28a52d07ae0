/*
 * Starts from the defaults in UserSettings and overwrites a field only when its stored value has
 * the expected kind, so a missing or mistyped value needs no error path.
 */
#include "platform/user_settings.h"

UserSettings ReadUserSettings() {
  UserSettings settings;
  const StoredSetting rate = ReadStoredSetting("WireBytesPerSecond", "KX4410_WIRE_BYTES_PER_SECOND", true);
  if (rate.kind == StoredSetting::kNumber) settings.wireBytesPerSecond = rate.number;
  const StoredSetting folder = ReadStoredSetting("TraceFolder", "KX4410_TRACE_FOLDER", false);
  if (folder.kind == StoredSetting::kText) settings.traceFolder = folder.text;
  const StoredSetting level = ReadStoredSetting("TraceLevel", "KX4410_TRACE_LEVEL", true);
  // A level of 3 is ignored, not lowered to 2, so the default stays.
  if (level.kind == StoredSetting::kNumber && level.number <= UserSettings::kMaxTraceLevel)
    settings.traceLevel = level.number;
  return settings;
}
