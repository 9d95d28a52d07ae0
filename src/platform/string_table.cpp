/*
 * Finds a built-in string by a linear scan and copies text into a bounded buffer.
 */
#include "string_table.h"

#include <cstring>

#include "string_table_data.h"

int CopyResourceText(const char* text, char* buffer, size_t size) {
  if (!text) return -1;
  const size_t length = std::strlen(text);
  if (buffer && size > 0) {
    const size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
  }
  // The full length is returned even when the copy was cut: "Send Enter Key" with size 5 stores
  // "Send" and returns 14.
  return static_cast<int>(length);
}

const char* BuiltInResourceString(unsigned id) {
  for (const ResourceString& entry : kResourceStrings)
    if (entry.id == id) return entry.text;
  return nullptr;
}
