#include <gtest/gtest.h>

#include "server/module.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ModuleStart();
  const int result = RUN_ALL_TESTS();
  ModuleEnd();
  return result;
}
