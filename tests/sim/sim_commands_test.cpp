/*
 * Checks the simulated host's command list and its logs of commands and keys. Calls go in through
 * the COM interfaces, while the lists and logs are set and read directly on the models that
 * host.Commands() and host.Keyboard() return.
 */
#include "sim/sim_commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host_query.h"

namespace {

TEST(SimCommands, ListAnswersIdsAndNamesWithinTheBuffer) {
  SimHost host;
  host.Commands().SetList({{57, "File: Save"}, {300, "A command with a rather long name"}});
  ComPtr<IHostCommands> commands = QueryHost<IHostCommands>(host, IID_IHostCommands);
  DWORD count = 0;
  ASSERT_EQ(commands->GetCommandCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  char name[64];
  DWORD id = 0;
  DWORD length = sizeof name;
  ASSERT_EQ(commands->GetCommandInfo(0, &id, name, &length), S_OK);
  EXPECT_EQ(id, 57u);
  EXPECT_STREQ(name, "File: Save");
  EXPECT_EQ(length, 10u);
  // One byte more than the length passed in. The call may use 8 bytes, 7 characters and a NUL, so
  // the '@' in the ninth must survive.
  char small[9];
  std::memset(small, '@', sizeof small);
  length = 8;
  ASSERT_EQ(commands->GetCommandInfo(1, &id, small, &length), S_OK);
  EXPECT_EQ(id, 300u);
  EXPECT_STREQ(small, "A comma");
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(small[8], '@');
  EXPECT_EQ(commands->GetCommandInfo(2, &id, name, &length), E_INVALIDARG);
  EXPECT_EQ(commands->GetCommandInfo(0, &id, name, nullptr), E_POINTER);
  EXPECT_EQ(commands->GetCommandCount(nullptr), E_POINTER);
}

TEST(SimCommands, DefaultListHoldsTheIdsTheSurfaceRuns) {
  SimCommands commands;
  for (DWORD id : {3u,  4u,   8u,   17u,  21u,  26u,  27u,  30u,  31u,  33u,  34u,  35u,  36u,  41u,  42u,  43u,
                   44u, 105u, 113u, 151u, 152u, 164u, 168u, 169u, 215u, 217u, 218u, 263u, 267u, 283u, 284u, 285u}) {
    bool listed = false;
    for (const HostCommand& command : commands.List()) listed = listed || command.id == id;
    EXPECT_TRUE(listed) << id;
  }
}

TEST(SimCommands, CommandsAndKeysAreLoggedInOrder) {
  SimHost host;
  ComPtr<IHostCommands> commands = QueryHost<IHostCommands>(host, IID_IHostCommands);
  ComPtr<IHostKeyboard> keyboard = QueryHost<IHostKeyboard>(host, IID_IHostKeyboard);
  EXPECT_EQ(commands->DoCommand(113), S_OK);
  // An id as high as 99999 gets S_OK and a log entry just as 113 does.
  EXPECT_EQ(commands->DoCommand(99999), S_OK);
  EXPECT_EQ(keyboard->SendKey(17, 1), S_OK);
  EXPECT_EQ(keyboard->SendKey(115, 3), S_OK);
  EXPECT_EQ(keyboard->KeyboardCommand(1), S_OK);
  EXPECT_EQ(keyboard->SendKey(17, 2), S_OK);
  // Refused, so it leaves no entry: the log below holds four events from five calls. Keys and
  // keyboard commands share that one log, which keeps their order relative to each other.
  EXPECT_EQ(keyboard->SendKey(17, 4), E_INVALIDARG);
  EXPECT_EQ(host.Commands().Log(), (std::vector<DWORD>{113, 99999}));
  EXPECT_EQ(host.Keyboard().Log(), (std::vector<KeyEvent>{KeyEvent::Key(17, 1), KeyEvent::Key(115, 3),
                                                          KeyEvent::Command(1), KeyEvent::Key(17, 2)}));
}

}  // namespace
