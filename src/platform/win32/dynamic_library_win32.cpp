/*
 * Holds a loaded library for the lifetime of an object and finds the executable's folder. After a
 * failed load handle_ is null and error_ has the reason; Symbol then returns null and the
 * destructor frees nothing.
 */
#include "../com_types.h"
#include "../dynamic_library.h"

DynamicLibrary::DynamicLibrary(const std::string& path) {
  handle_ = LoadLibraryA(path.c_str());
  if (!handle_) error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
}
DynamicLibrary::~DynamicLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}
bool DynamicLibrary::IsInProcess(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }
void* DynamicLibrary::Symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

std::string ExecutableDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length equal to MAX_PATH means the path was cut, so the current directory is used instead.
  if (length == 0 || length >= MAX_PATH) return ".\\";
  std::string result(path, length);
  // The separator is kept: C:\app\host.exe gives C:\app\.
  return result.substr(0, result.find_last_of("\\/") + 1);
}
