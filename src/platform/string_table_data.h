// The module's strings; the Windows resource script carries the same table.
#pragma once

#include <cstddef>

struct ResourceString {
  unsigned id;
  const char* text;
};

inline constexpr ResourceString kResourceStrings[] = {
    {103, "Vortan KX4410 Properties"},
    {104, "All Safe"},
    {105, "Clear Solos"},
    {106, "Clear Mutes"},
    {107, "Send Enter Key"},
    {108, "Send Space Key"},
    {109, "Cancel Dialog"},
    {110, "Send Escape Key"},
    {111, "Close Window"},
};

int CopyResourceText(const char* text, char* buffer, size_t size);
const char* BuiltInResourceString(unsigned id);
