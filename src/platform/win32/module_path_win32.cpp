#include <vector>

#include "../com_types.h"
#include "../module_instance.h"
#include "../module_path.h"

std::string ModuleFilePath() {
  const HMODULE module = static_cast<HMODULE>(ModuleInstance());
  // Long paths do not fit MAX_PATH; the buffer grows until the name is not cut.
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);
  }
}
