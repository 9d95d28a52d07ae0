#include <gtest/gtest.h>

#include "platform/user_settings.h"
#include "server/module.h"
#include "support/child_process.h"

int main(int argc, char** argv) {
  // The tests of other behaviours play the hardware faster than a MIDI link carries, as a host's
  // tests would with the limit lifted; the pacing's tests set their own rate and clock.
  UserSettings unlimited;
  unlimited.wireBytesPerSecond = 0;
  SetModuleSettingsForTesting(&unlimited);
  int childExit = 0;
  if (RunChildHalfIfAsked(argc, argv, &childExit)) return childExit;
  testing::InitGoogleTest(&argc, argv);
  ModuleStart();
  const int result = RUN_ALL_TESTS();
  ModuleEnd();
  return result;
}
