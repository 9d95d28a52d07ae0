// Which module file the tests that load one load: the build's own, beside the test program, or
// the one KX_TESTED_MODULE names, so that the file users receive passes the same tests.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/dynamic_library.h"

inline std::string TestedModulePath() {
  const char* named = std::getenv("KX_TESTED_MODULE");
  return named && *named ? std::string(named) : ExecutableDirectory() + KX_MODULE_FILE;
}
