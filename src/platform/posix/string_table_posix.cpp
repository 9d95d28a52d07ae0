/*
 * Joins the built-in lookup to the bounded copy; an unknown id gives -1.
 */
#include "../string_table.h"
#include "../string_table_data.h"

int LoadResourceString(unsigned id, char* buffer, size_t size) {
  return CopyResourceText(BuiltInResourceString(id), buffer, size);
}
