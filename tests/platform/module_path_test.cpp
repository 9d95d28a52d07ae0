#include "platform/module_path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dynamic_library.h"

namespace {

// Linked into the test program, the code's module is the program itself.
TEST(ModuleFilePath, NamesTheFileTheCodeWasLoadedFromInFull) {
  const std::string path = ModuleFilePath();
  const std::string folder = ExecutableDirectory();
  ASSERT_GT(path.size(), folder.size());
  EXPECT_EQ(path.substr(0, folder.size()), folder);
  EXPECT_EQ(path.substr(folder.size(), 12), "kx4410_tests");
}

}  // namespace
