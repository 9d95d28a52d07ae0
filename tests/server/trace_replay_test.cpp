// The replay program against traces this process's module saves: the same run says identical,
// a trace edited by one byte names that event, a damaged trace is refused with its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "platform/dynamic_library.h"
#include "platform/monotonic_clock.h"
#include "platform/user_settings.h"
#include "server/trace_saver.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_refresh.h"
#include "support/child_process.h"
#include "support/module_objects.h"

namespace {

namespace fs = std::filesystem;

struct ReplayRun {
  int exitCode = -1;
  std::string output;
};

ReplayRun Replay(const std::string& arguments) {
  const std::string command = ExecutableDirectory() + "kx4410_replay " + arguments + " 2>&1";
  ReplayRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A session of two units played from the hardware alone, saved at its Disconnect. It runs in a
// process of its own, as a host's does: the refresh cookies count from the process's start.
int RecordSession(const std::string& folder, uint32_t level) {
  ManualClock clock{1000};
  UserSettings settings = ScopedTestContext::Unpaced();
  settings.traceFolder = folder;
  settings.traceLevel = level;
  {
    ScopedTestContext context(settings, &clock);
    SimHost host{ProjectLayout{}};
    ComPtr<IControlSurface> main = CreateMainUnit();
    ComPtr<IControlSurface> bank = CreateExpansionUnit();
    main->Connect(host.Unknown(), nullptr);
    bank->Connect(host.Unknown(), nullptr);
    RefreshPump pump(host);
    pump.Run({main.Get(), bank.Get()}, 35);
    for (DWORD message : HardwareInput::FaderMove(2, 12000)) main->MidiInShortMsg(message);
    for (DWORD message : HardwareInput::FaderMove(5, 3000)) bank->MidiInShortMsg(message);
    main->MidiInShortMsg(HardwareInput::Press(16, 17));  // bank right
    main->MidiInShortMsg(HardwareInput::Release(16, 17));
    main->MidiInShortMsg(HardwareInput::Press(15, 7));  // a command key
    main->MidiInShortMsg(HardwareInput::Release(15, 7));
    pump.Run({main.Get(), bank.Get()}, 3);
    main->Disconnect();
    bank->Disconnect();
    GetHub()->TraceSaver()->Flush();
  }
  return 0;
}
const bool registered = RegisterChildHalf("record-trace", [](const std::string& folder) { return RecordSession(folder, 1); }) &&
                        RegisterChildHalf("record-full-trace", [](const std::string& folder) { return RecordSession(folder, 2); });

// Level 1 replays on the simulated host; level 2 answers the module from the trace.
class TraceReplay : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registered);
    ASSERT_EQ(RunChildHalf(GetParam() == 2 ? "record-full-trace" : "record-trace", folder_.Path()), 0);
    for (const auto& entry : fs::directory_iterator(folder_.Path()))
      if (ReadAll(entry.path()).find(" U1 disconnect") != std::string::npos) trace_ = entry.path();
    ASSERT_FALSE(trace_.empty());
  }

  TemporaryFolder folder_;
  fs::path trace_;
};

TEST_P(TraceReplay, TheSameRunIsIdenticalAndTheSurfaceShowsWhatTheUserSaw) {
  const ReplayRun run = Replay(trace_.string());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("\nidentical\n"), std::string::npos) << run.output;

  // Just before the main unit's Disconnect blanks it, the display shows the strips' names.
  const std::string text = ReadAll(trace_);
  const size_t disconnect = text.find(" U0 disconnect\n");
  ASSERT_NE(disconnect, std::string::npos);
  std::istringstream fields(text.substr(text.rfind('\n', disconnect) + 1));
  std::string time;
  uint64_t sequence = 0;
  fields >> time >> sequence;
  const ReplayRun surface = Replay(trace_.string() + " --surface --at " + std::to_string(sequence - 1));
  EXPECT_EQ(surface.exitCode, 0) << surface.output;
  EXPECT_NE(surface.output.find("main unit\n+---"), std::string::npos) << surface.output;
  EXPECT_NE(surface.output.find("|Track1|Track2|"), std::string::npos) << surface.output;
  EXPECT_NE(surface.output.find("expansion unit 1\n"), std::string::npos) << surface.output;
  const ReplayRun early = Replay(trace_.string() + " --surface --at 3");
  EXPECT_EQ(early.output.find("|Track1|"), std::string::npos) << early.output;
}

TEST_P(TraceReplay, AnOutputEditedByOneByteIsTheFirstDivergence) {
  std::string text = ReadAll(trace_);
  // The motor's answer to the fader move: its last byte changed.
  const size_t input = text.find(" U0 midi-in BF 42 5D\n");
  ASSERT_NE(input, std::string::npos) << text;
  const size_t output = text.find(" midi-out r=", input);
  ASSERT_NE(output, std::string::npos);
  const size_t lineStart = text.rfind('\n', output) + 1;
  const size_t lineEnd = text.find('\n', output);
  std::istringstream fields(text.substr(lineStart, lineEnd - lineStart));
  std::string time, sequence;
  fields >> time >> sequence;
  text[lineEnd - 1] = text[lineEnd - 1] == '0' ? '1' : '0';
  WriteAll(trace_, text);

  const ReplayRun run = Replay(trace_.string());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("divergence at event " + sequence + ","), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the ten events before"), std::string::npos) << run.output;
}

TEST_P(TraceReplay, ADamagedTraceIsRefusedWithItsLine) {
  const std::string good = ReadAll(trace_);
  const size_t tenthLine = [&] {
    size_t at = 0;
    for (int i = 0; i < 10; ++i) at = good.find('\n', at) + 1;
    return at;
  }();
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  };
  std::string unknown = good;
  unknown.replace(unknown.find(" refresh ", tenthLine), 9, " refrash ");
  std::string badHex = good;
  badHex.replace(badHex.find(" midi-in BF", tenthLine) + 9, 2, "G7");
  const Case cases[] = {
      {"cut in the middle of a line", good.substr(0, good.size() / 2), "truncated"},
      {"lines missing at the end", good.substr(0, good.rfind('\n', good.size() - 2) + 1), "truncated: "},
      {"an unknown event", unknown, "unknown event \"refrash\""},
      {"a byte that is not hex", badHex, "bad fields of midi-in"},
      {"another format", "kx4410-trace 7\n" + good.substr(good.find('\n') + 1), ":1: a trace of format 7"},
      {"not a trace", "hello\n", ":1: not a trace"},
      {"empty", "", "truncated"},
  };
  for (const Case& c : cases) {
    WriteAll(trace_, c.text);
    const ReplayRun run = Replay(trace_.string());
    EXPECT_EQ(run.exitCode, 2) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find(trace_.string() + ":"), std::string::npos) << c.what << "\n" << run.output;
  }
  EXPECT_EQ(Replay("/no/such/trace").exitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(Levels, TraceReplay, testing::Values(1u, 2u),
                         [](const testing::TestParamInfo<uint32_t>& level) { return "level" + std::to_string(level.param); });

}  // namespace
