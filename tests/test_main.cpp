#include <gtest/gtest.h>

#include "server/module.h"
#include "support/child_process.h"

int main(int argc, char** argv) {
  int childExit = 0;
  if (RunChildHalfIfAsked(argc, argv, &childExit)) return childExit;
  testing::InitGoogleTest(&argc, argv);
  ModuleStart();
  const int result = RUN_ALL_TESTS();
  ModuleEnd();
  return result;
}
