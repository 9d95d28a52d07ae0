#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "../module_path.h"

std::string ModuleFilePath() {
  Dl_info info{};
  const char* file = nullptr;
  if (dladdr(reinterpret_cast<void*>(&ModuleFilePath), &info) != 0 && info.dli_fname && *info.dli_fname)
    file = info.dli_fname;
  char resolved[PATH_MAX];
  if (file && realpath(file, resolved)) return resolved;
  // The main program may be named only by the command line it was started with.
  const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (length <= 0) return file ? file : "";
  return std::string(resolved, static_cast<size_t>(length));
}
