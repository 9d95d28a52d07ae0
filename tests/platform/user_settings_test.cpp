// The user's settings as the platform really stores them: the environment on Linux, the current
// user's registry under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/monotonic_clock.h"
#include "platform/user_settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace {

// A setting stored the way a user would store it, removed again at the end of the test.
struct StoredValue {
  enum Type { kNumber, kText };
  const char* registryName;
  const char* environmentName;
  Type type;
  std::string text;
  uint32_t number;
};

// Keeps a record of each value it writes and removes them in its destructor, so a failed assertion
// in the test body still leaves nothing behind for the next test.
class UserSettingsStore {
 public:
  ~UserSettingsStore() {
    for (const StoredValue& value : stored_) Remove(value);
  }
  void Store(const StoredValue& value) {
    // Recorded before the write, because a failing ASSERT_EQ below returns from Store at once and
    // the destructor must still know the value.
    stored_.push_back(value);
#ifdef _WIN32
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vortan\\KX4410", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    if (value.type == StoredValue::kNumber) {
      const DWORD number = value.number;
      RegSetValueExA(key, value.registryName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else {
      // The size of a REG_SZ value counts the terminator: "fast" is written as 5 bytes.
      RegSetValueExA(key, value.registryName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                     static_cast<DWORD>(value.text.size() + 1));
    }
    RegCloseKey(key);
#else
    // The environment holds text only, so a number is written as its decimal digits: 2 becomes
    // "2".
    const std::string text = value.type == StoredValue::kNumber ? std::to_string(value.number) : value.text;
    setenv(value.environmentName, text.c_str(), 1);
#endif
  }

 private:
  static void Remove(const StoredValue& value) {
#ifdef _WIN32
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vortan\\KX4410", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, value.registryName);
      RegCloseKey(key);
    }
#else
    unsetenv(value.environmentName);
#endif
  }
  std::vector<StoredValue> stored_;
};

TEST(UserSettings, DefaultsWithNothingStored) {
  // Holds only while none of the three settings is stored, so any test that stores one has to
  // remove it again.
  const UserSettings settings = ReadUserSettings();
  EXPECT_EQ(settings.wireBytesPerSecond, 3125u);
  EXPECT_EQ(settings.traceFolder, "");
  EXPECT_EQ(settings.traceLevel, 1u);
}

TEST(UserSettings, ReadsWhatTheUserStored) {
  UserSettingsStore store;
  // Zero is a valid rate here and must come back as 0, not be taken for "nothing stored", which
  // would give 3125.
  store.Store({"WireBytesPerSecond", "KX4410_WIRE_BYTES_PER_SECOND", StoredValue::kNumber, "", 0});
  // The bytes c3 a9 are one accented letter in UTF-8. Each hex escape ends at the first character
  // that is no hex digit, here the backslash or the t; a following letter from a to f would be
  // swallowed.
  store.Store({"TraceFolder", "KX4410_TRACE_FOLDER", StoredValue::kText, "traces \xc3\xa9t\xc3\xa9", 0});
  store.Store({"TraceLevel", "KX4410_TRACE_LEVEL", StoredValue::kNumber, "", 2});
  const UserSettings settings = ReadUserSettings();
  EXPECT_EQ(settings.wireBytesPerSecond, 0u);
  EXPECT_EQ(settings.traceLevel, 2u);
#ifdef _WIN32
  // Stored through the ANSI call, so the bytes come back as the code page's characters in UTF-8.
  EXPECT_FALSE(settings.traceFolder.empty());
#else
  EXPECT_EQ(settings.traceFolder, "traces \xc3\xa9t\xc3\xa9");
#endif
}

TEST(UserSettings, WrongTypeOrOutOfRangeKeepsTheDefault) {
  UserSettingsStore store;
  // A number where text is due, text where a number is due, a level above the highest.
  store.Store({"WireBytesPerSecond", "KX4410_WIRE_BYTES_PER_SECOND", StoredValue::kText, "fast", 0});
  store.Store({"TraceLevel", "KX4410_TRACE_LEVEL", StoredValue::kNumber, "", 3});
#ifdef _WIN32
  // Windows only, since in the environment the number 7 would be the text "7", a perfectly good
  // folder name.
  store.Store({"TraceFolder", "KX4410_TRACE_FOLDER", StoredValue::kNumber, "", 7});
#endif
  const UserSettings settings = ReadUserSettings();
  EXPECT_EQ(settings.wireBytesPerSecond, 3125u);
  EXPECT_EQ(settings.traceLevel, 1u);
  EXPECT_EQ(settings.traceFolder, "");
}

#ifndef _WIN32
TEST(UserSettings, EnvironmentNumbersAreDigitsOnly) {
  // 4294967295 is the largest uint32_t and is accepted. One more would wrap to 0 if it were merely
  // truncated, and 0 is a valid rate, so the overflow has to be noticed. An expected 3125 means
  // the text was refused.
  const struct {
    const char* text;
    uint32_t expected;
  } cases[] = {{"31250", 31250}, {"0", 0}, {"-1", 3125}, {" 5", 3125}, {"5 ", 3125}, {"", 3125}, {"4294967296", 3125},
               {"4294967295", 4294967295u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    setenv("KX4410_WIRE_BYTES_PER_SECOND", c.text, 1);
    EXPECT_EQ(ReadUserSettings().wireBytesPerSecond, c.expected);
  }
  unsetenv("KX4410_WIRE_BYTES_PER_SECOND");
}
#endif

TEST(MonotonicClock, SystemClockMovesForwardInNanoseconds) {
  SystemMonotonicClock clock;
  const uint64_t first = clock.NowNanoseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t second = clock.NowNanoseconds();
  // The sleep is 20'000'000 ns, and the lower bound leaves 5 ms for coarse clocks. A clock
  // counting microseconds would give about 20'000 and fail here. The subtraction is unsigned, so a
  // clock running backwards gives a huge number and fails the upper bound.
  EXPECT_GE(second - first, 15'000'000u);
  EXPECT_LT(second - first, 5'000'000'000u);
}

}  // namespace
