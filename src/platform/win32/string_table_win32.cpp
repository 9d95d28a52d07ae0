#include "../com_types.h"
#include "../module_instance.h"
#include "../string_table.h"
#include "../string_table_data.h"

int LoadResourceString(unsigned id, char* buffer, size_t size) {
  // Inside the DLL the resources decide; a program linking the core directly has none.
  if (HINSTANCE instance = static_cast<HINSTANCE>(ModuleInstance())) {
    char text[256];
    const int length = LoadStringA(instance, id, text, sizeof text);
    if (length > 0) return CopyResourceText(text, buffer, size);
  }
  return CopyResourceText(BuiltInResourceString(id), buffer, size);
}
