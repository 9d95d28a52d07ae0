#pragma once

#include <string>

// A loaded module, unloaded when this goes; used by hosts that load the module as a file.
class DynamicLibrary {
 public:
  explicit DynamicLibrary(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool IsLoaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  const std::string& Error() const { return error_; }
  // Whether the file is mapped into the process now; never loads it.
  static bool IsInProcess(const std::string& path);

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The folder of the running program, with a trailing separator; modules ship beside it.
std::string ExecutableDirectory();
