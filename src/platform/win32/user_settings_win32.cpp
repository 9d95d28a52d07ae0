/*
 * Reads one named setting of the current user from the registry and reports it as a number, as
 * text or as some other type. A missing key or value, or a failed read, leaves the result as
 * StoredSetting's default. Nothing is cached, so each call sees the current value.
 */
#include <string>
#include <vector>

#include "../com_types.h"
#include "../user_settings.h"

namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\Vortan\\KX4410";

std::wstring Widen(const char* text) {
  std::wstring wide;
  // One byte becomes one character, which suits ASCII names. The unsigned cast keeps bytes above
  // 127 from being sign-extended.
  for (; *text; ++text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace

StoredSetting ReadStoredSetting(const char* registryName, const char* /*environmentName*/, bool /*expectNumber*/) {
  StoredSetting stored;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return stored;
  const std::wstring name = Widen(registryName);
  DWORD type = 0;
  DWORD size = 0;
  // Asks for type and size only, so that the read below can be sized.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    if (type == REG_DWORD && size == sizeof(DWORD)) {
      DWORD number = 0;
      if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS) {
        stored.kind = StoredSetting::kNumber;
        stored.number = number;
      }
    } else if (type == REG_SZ) {
      // Room for a terminator the stored value may lack.
      std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
      // The extra element is not offered to the call and stays zero: a size of 10 gives 6 elements
      // and 10 bytes.
      DWORD bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
      // The type is checked again because the value may change between the two queries.
      if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) == ERROR_SUCCESS &&
          type == REG_SZ) {
        stored.kind = StoredSetting::kText;
        stored.text = Utf8(std::wstring(buffer.data()));
      }
    } else {
      stored.kind = StoredSetting::kOtherType;
    }
  }
  RegCloseKey(key);
  return stored;
}
