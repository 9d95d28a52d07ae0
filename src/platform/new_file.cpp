/*
 * Turns a result into its text and formats the current UTC time.
 */
#include "platform/new_file.h"

#include "platform/new_file_name.h"

const char* NewFileResultText(NewFileResult result) { return NewFileResultTextFor(static_cast<int>(result)); }

#include <ctime>

std::string UtcNowText(bool forFileName) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#if defined(_WIN32)
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  // The longer layout needs 23 characters and a terminator, so 40 leaves room.
  char text[40];
  std::strftime(text, sizeof text, forFileName ? "%Y%m%d-%H%M%S" : "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}
