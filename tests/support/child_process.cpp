/*
 * Runs a registered function in a new process of the same program, and provides temporary folders
 * for tests. Registration fills a table in parent and child alike, since both run the same static
 * initialisers; the parent passes only a name and an argument, and the child looks the name up.
 */
#include "support/child_process.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "platform/code_page.h"
#include "server/module.h"

namespace {

constexpr char kHalfOption[] = "--kx-child-half";

// A local static is built on first use, so registrations during static initialisation work in any
// file order.
std::map<std::string, ChildHalf>& Halves() {
  static std::map<std::string, ChildHalf> halves;
  return halves;
}

}  // namespace

bool RegisterChildHalf(const char* name, ChildHalf half) {
  Halves()[name] = half;
  return true;
}

int RunChildHalf(const std::string& name, const std::string& argument) {
  return RunThisProgram(kHalfOption, name, argument);
}

bool RunChildHalfIfAsked(int argc, char** argv, int* exitCode) {
  // Four arguments are the program, the option, the name and the argument.
  if (argc != 4 || std::strcmp(argv[1], kHalfOption) != 0) return false;
  auto found = Halves().find(argv[2]);
  if (found == Halves().end()) {
    *exitCode = 2;
    // An unknown name still returns true, so the child exits with 2 instead of running the tests.
    return true;
  }
  // As the tests' fresh module: displays narrow, whatever the machine's code page.
  SetMultibyteCodePageForTesting(false);
  ModuleStart();
  *exitCode = found->second(argv[3]);
  ModuleEnd();
  return true;
}

TemporaryFolder::TemporaryFolder() {
  namespace fs = std::filesystem;
  std::mt19937_64 random(std::random_device{}() ^
                         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (;;) {
    const fs::path candidate = fs::temp_directory_path() / ("kx4410-test-" + std::to_string(random()));
    // False means the folder already exists, so another random name is tried; other errors throw.
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
}

TemporaryFolder::~TemporaryFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::File(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}
