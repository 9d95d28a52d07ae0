/*
 * Wraps one dlopen handle from load to unload and finds the program's folder through /proc.
 */
#include <dlfcn.h>
#include <unistd.h>

#include "../dynamic_library.h"

DynamicLibrary::DynamicLibrary(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error_ = dlerror();
}
DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}
bool DynamicLibrary::IsInProcess(const std::string& path) {
  // RTLD_NOLOAD still takes a reference when the file is loaded, so it must be given back.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}
void* DynamicLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::string ExecutableDirectory() {
  char path[4096];
  // readlink writes no terminator; the length marks the end.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  std::string result(path, static_cast<size_t>(length));
  return result.substr(0, result.rfind('/') + 1);
}
