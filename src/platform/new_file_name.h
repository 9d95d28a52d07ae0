// A name the module makes for its own files: letters, digits, '-', '_' and '.', not starting with
// a dot, so it can never leave the folder it is written into.
#pragma once

#include <string>

inline bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

inline const char* NewFileResultTextFor(int result) {
  static const char* const texts[] = {"saved", "folder missing", "folder not writable", "disk full",
                                      "file exists", "bad file name", "write failed"};
  return result >= 0 && result < 7 ? texts[result] : "write failed";
}
