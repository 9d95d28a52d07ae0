// The replay program against traces this process's module saves: the same run says identical,
// a trace edited by one byte names that event, a damaged trace is refused with its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/monotonic_clock.h"
#include "platform/user_settings.h"
#include "server/trace_saver.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_refresh.h"
#include "sim/sim_stream.h"
#include "support/child_process.h"
#include "support/module_objects.h"
#include "support/stored_wire_rate.h"

namespace {

namespace fs = std::filesystem;

// The replay program on a trace; the options are words apart.
ProgramRun Replay(const fs::path& trace, const std::string& options = "") {
  std::vector<std::string> arguments{trace.string()};
  std::istringstream words(options);
  for (std::string word; words >> word;) arguments.push_back(word);
  return RunProgramBeside("kx4410_replay", arguments);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The text with the first `what` replaced, or nothing when it has none.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  return at == std::string::npos ? std::string() : text.replace(at, what.size(), with);
}

// The event number of the main unit's Disconnect in a trace's text; 0 when it has none.
uint64_t SequenceOfMainUnitsDisconnect(const std::string& text) {
  const size_t disconnect = text.find(" U0 disconnect\n");
  if (disconnect == std::string::npos) return 0;
  std::istringstream fields(text.substr(text.rfind('\n', disconnect) + 1));
  std::string time;
  uint64_t sequence = 0;
  fields >> time >> sequence;
  return sequence;
}

// A context of this process recording into a folder at a level, its two units and their host.
struct TracedUnits {
  TracedUnits(const std::string& folder, uint32_t level, ProjectLayout layout = {})
      : context(Recording(folder, level), &clock), host(layout) {}
  static UserSettings Recording(const std::string& folder, uint32_t level) {
    UserSettings settings = ScopedTestContext::Unpaced();
    settings.traceFolder = folder;
    settings.traceLevel = level;
    return settings;
  }
  void Connect() {
    main->Connect(host.Unknown(), nullptr);
    bank->Connect(host.Unknown(), nullptr);
  }
  void Refresh(int cycles) { pump.Run({main.Get(), bank.Get()}, cycles); }
  // The trace is saved at the Disconnects.
  void Disconnect() {
    main->Disconnect();
    bank->Disconnect();
    GetHub()->TraceSaver()->Flush();
  }

  ManualClock clock{1000};
  ScopedTestContext context;
  SimHost host;
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  RefreshPump pump{host};
};

// A session of two units played from the hardware alone, saved at its Disconnect. It runs in a
// process of its own, as a host's does: the refresh cookies count from the process's start.
int RecordSession(const std::string& folder, uint32_t level) {
  TracedUnits units(folder, level);
  units.Connect();
  units.Refresh(35);
  for (DWORD message : HardwareInput::FaderMove(2, 12000)) units.main->MidiInShortMsg(message);
  for (DWORD message : HardwareInput::FaderMove(5, 3000)) units.bank->MidiInShortMsg(message);
  units.main->MidiInShortMsg(HardwareInput::Press(16, 17));  // bank right
  units.main->MidiInShortMsg(HardwareInput::Release(16, 17));
  units.main->MidiInShortMsg(HardwareInput::Press(15, 7));  // a command key
  units.main->MidiInShortMsg(HardwareInput::Release(15, 7));
  units.Refresh(3);
  units.Disconnect();
  return 0;
}
// Two host threads at once: faders moved on one while the host refreshes both units on another.
int RecordTwoThreads(const std::string& folder, uint32_t level) {
  TracedUnits units(folder, level);
  units.Connect();
  units.Refresh(3);
  std::thread faders([&] {
    for (int i = 0; i < 150; ++i)
      for (DWORD message : HardwareInput::FaderMove(i % 8, 1000 + 90 * i)) units.bank->MidiInShortMsg(message);
  });
  units.Refresh(150);
  faders.join();
  units.Refresh(3);
  units.Disconnect();
  return 0;
}

// Three units, and the middle one let go while the others play on: the last moves up into its
// place, as a host removes a surface the user no longer has.
int RecordLetGo(const std::string& folder, uint32_t level) {
  // Tracks on every unit's strips.
  TracedUnits units(folder, level, ProjectLayout{24, 2, 1, 2});
  ComPtr<IControlSurface> last = CreateExpansionUnit();
  units.Connect();
  last->Connect(units.host.Unknown(), nullptr);
  units.pump.Run({units.main.Get(), units.bank.Get(), last.Get()}, 3);
  // A strip of the middle unit selected; between its Disconnect and its release a select key on
  // the main unit puts out that LED, through a unit that no longer reaches the host.
  units.bank->MidiInShortMsg(HardwareInput::SelectPress(0));
  units.bank->MidiInShortMsg(HardwareInput::Release(16, 32));
  units.bank->Disconnect();
  units.main->MidiInShortMsg(HardwareInput::SelectPress(0));
  units.main->MidiInShortMsg(HardwareInput::Release(16, 32));
  units.bank.Reset();
  for (DWORD message : HardwareInput::FaderMove(3, 5000)) last->MidiInShortMsg(message);
  units.pump.Run({units.main.Get(), last.Get()}, 3);
  units.main->Disconnect();
  last->Disconnect();
  GetHub()->TraceSaver()->Flush();
  return 0;
}

// A project opened with the units' settings: FINE on, saved in one session, then
// loaded before Connect in the traced one, as a host opens a project.
int RecordLoad(const std::string& folder, uint32_t level) {
  std::vector<uint8_t> settingsBytes;
  {
    ScopedTestContext context;
    SimHost host{ProjectLayout{}};
    ComPtr<IControlSurface> main = CreateMainUnit();
    ComPtr<IControlSurface> bank = CreateExpansionUnit();
    main->Connect(host.Unknown(), nullptr);
    bank->Connect(host.Unknown(), nullptr);
    RefreshPump(host).Run({main.Get(), bank.Get()}, 3);
    main->MidiInShortMsg(HardwareInput::Press(16, 123));  // FINE on
    main->MidiInShortMsg(HardwareInput::Release(16, 123));
    RefreshPump(host).Run({main.Get(), bank.Get()}, 3);
    ComPtr<IPersistStream> persist;
    SimStream stream;
    if (FAILED(main->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid())) ||
        FAILED(persist->Save(&stream, TRUE)))
      return 3;
    settingsBytes = stream.Bytes();
    main->Disconnect();
    bank->Disconnect();
  }
  TracedUnits units(folder, level);
  ComPtr<IPersistStream> persist;
  SimStream stream(settingsBytes);
  if (FAILED(units.main->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid())) ||
      persist->Load(&stream) != S_OK)
    return 4;
  units.Connect();
  units.Refresh(35);
  std::ofstream(folder + "/shown", std::ios::binary) << units.host.Surface(units.main.Get()).Render();
  units.Disconnect();
  return 0;
}

const bool registered = RegisterChildHalf("record-trace", [](const std::string& folder) { return RecordSession(folder, 1); }) &&
                        RegisterChildHalf("record-full-trace", [](const std::string& folder) { return RecordSession(folder, 2); }) &&
                        RegisterChildHalf("record-two-threads", [](const std::string& folder) { return RecordTwoThreads(folder, 1); }) &&
                        RegisterChildHalf("record-full-two-threads", [](const std::string& folder) { return RecordTwoThreads(folder, 2); }) &&
                        RegisterChildHalf("record-full-let-go", [](const std::string& folder) { return RecordLetGo(folder, 2); }) &&
                        RegisterChildHalf("record-load", [](const std::string& folder) { return RecordLoad(folder, 1); }) &&
                        RegisterChildHalf("record-full-load", [](const std::string& folder) { return RecordLoad(folder, 2); });

// The trace's last save: the one that reaches the second unit's Disconnect.
fs::path LastTrace(const std::string& folder) {
  fs::path last;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".txt" && ReadAll(entry.path()).find(" U1 disconnect") != std::string::npos)
      last = entry.path();
  return last;
}

struct TraceLine {
  std::string text;
  uint64_t sequence;
  std::string thread;
  std::string rest;  // after the thread
};

std::vector<TraceLine> EventLines(const std::string& text, std::string* header) {
  const size_t body = text.find("\n--\n") + 4;
  *header = text.substr(0, body);
  std::vector<TraceLine> lines;
  std::istringstream in(text.substr(body));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TraceLine event;
    std::string time;
    fields >> time >> event.sequence >> event.thread;
    std::getline(fields, event.rest);
    event.text = time;
    lines.push_back(event);
  }
  return lines;
}

bool IsInputLine(const TraceLine& line) {
  for (const char* input : {" midi-in ", " midi-in-long ", " refresh ", " connect", " disconnect", " create ", " release"})
    if (line.rest.find(input) != std::string::npos) return true;
  return false;
}

// The trace with the stretch of the first key that has output moved to a thread of its own (T9)
// and set inside the stretch of the refresh before it, so the two overlap: the refresh's first
// event after its input, then the key, then both stretches' events by turns. Sequence numbers keep their order. `edited` gets the overlapping stretch's
// first output's line number.
std::string ForceOverlap(const std::string& text, size_t* editedLine) {
  std::string header;
  std::vector<TraceLine> lines = EventLines(text, &header);
  auto stretchEnd = [&](size_t input) {
    size_t end = input + 1;
    while (end < lines.size() && !IsInputLine(lines[end])) ++end;
    return end;
  };
  auto hasOutput = [&](size_t input) {
    for (size_t k = input + 1; k < stretchEnd(input); ++k)
      if (lines[k].rest.find(" midi-out") != std::string::npos) return true;
    return false;
  };
  // The first key of the main unit that has output, and the last refresh before it that did more than one thing.
  size_t b = 0;
  while (b < lines.size() && !(lines[b].rest.find(" U0 midi-in ") == 0 && hasOutput(b))) ++b;
  size_t a = b;
  while (a > 0 && !(lines[a - 1].rest.find(" refresh ") != std::string::npos && stretchEnd(a - 1) >= a + 2)) --a;
  --a;
  const size_t aEnd = stretchEnd(a), bEnd = stretchEnd(b);
  std::vector<TraceLine> first(lines.begin() + a, lines.begin() + aEnd), second(lines.begin() + b, lines.begin() + bEnd);
  for (TraceLine& line : second) line.thread = "T9";
  std::vector<TraceLine> woven;
  size_t i = 0, j = 0;
  woven.push_back(first[i++]);
  if (i < first.size()) woven.push_back(first[i++]);
  while (i < first.size() || j < second.size()) {
    if (j < second.size()) woven.push_back(second[j++]);
    if (i < first.size()) woven.push_back(first[i++]);
  }
  // Whatever lay between the two stretches follows them.
  woven.insert(woven.end(), lines.begin() + aEnd, lines.begin() + b);
  std::vector<uint64_t> sequences;
  for (size_t k = a; k < bEnd; ++k) sequences.push_back(lines[k].sequence);
  for (size_t k = 0; k < woven.size(); ++k) {
    woven[k].sequence = sequences[k];
    lines[a + k] = woven[k];
  }
  // Two calls at once: a module that let calls in one at a time let this one in beside the other.
  std::string out = header;
  if (const size_t beside = out.find(" beside=0\n"); beside != std::string::npos) out.replace(beside, 10, " beside=1\n");
  size_t lineNumber = std::count(header.begin(), header.end(), '\n');
  *editedLine = 0;
  for (const TraceLine& line : lines) {
    ++lineNumber;
    out += line.text + " " + std::to_string(line.sequence) + " " + line.thread + line.rest + "\n";
    if (!*editedLine && line.thread == "T9" && line.rest.find(" midi-out") != std::string::npos) *editedLine = lineNumber;
  }
  return out;
}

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

#ifdef _WIN32
  // The replay's module there paces as the user's setting says; these recordings are unpaced.
  StoredWireRate unpaced_{0};
#endif
  TemporaryFolder folder_;
  fs::path trace_;
};

TEST_P(TraceReplay, TheSameRunIsIdenticalAndTheSurfaceShowsWhatTheUserSaw) {
  // The output as the module recorded it, and as the host received it (the Windows replay's way).
  for (const char* where : {"", "--output-at-host"}) {
    const ProgramRun run = Replay(trace_, where);
    EXPECT_EQ(run.exitCode, 0) << where << run.output;
    EXPECT_NE(run.output.find("\nidentical\n"), std::string::npos) << where << run.output;
  }

  // Just before the main unit's Disconnect blanks it, the display shows the strips' names.
  const uint64_t sequence = SequenceOfMainUnitsDisconnect(ReadAll(trace_));
  ASSERT_NE(sequence, 0u);
  const ProgramRun surface = Replay(trace_, "--surface --at " + std::to_string(sequence - 1));
  EXPECT_EQ(surface.exitCode, 0) << surface.output;
  EXPECT_NE(surface.output.find("main unit\n+---"), std::string::npos) << surface.output;
  EXPECT_NE(surface.output.find("|Track1|Track2|"), std::string::npos) << surface.output;
  EXPECT_NE(surface.output.find("expansion unit 1\n"), std::string::npos) << surface.output;
  const ProgramRun early = Replay(trace_, "--surface --at 3");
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

  for (const char* where : {"", "--output-at-host"}) {
    const ProgramRun run = Replay(trace_, where);
    EXPECT_EQ(run.exitCode, 1) << where << run.output;
    EXPECT_NE(run.output.find("divergence at event " + sequence + ","), std::string::npos) << where << run.output;
    EXPECT_NE(run.output.find("the ten events before"), std::string::npos) << where << run.output;
  }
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
    bool fullLevelOnly = false;  // a line only full traces have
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
      {"a bad entries line", Replaced(good, "entries one-at-a-time", "entries two-at-a-time"), ": bad entries line", true},
      {"empty", "", "truncated"},
  };
  for (const Case& c : cases) {
    if (c.fullLevelOnly && GetParam() != 2) continue;
    WriteAll(trace_, c.text);
    const ProgramRun run = Replay(trace_);
    EXPECT_EQ(run.exitCode, 2) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find(trace_.string() + ":"), std::string::npos) << c.what << "\n" << run.output;
  }
  EXPECT_EQ(Replay("/no/such/trace").exitCode, 2);
}

// A stretch the trace shows on two threads at once plays on two threads again, each in its
// recorded order; when the outputs still differ there, the report names the two inputs instead of
// calling it a divergence.
TEST_P(TraceReplay, AnOverlapForcedIntoTheTracePlaysOnTwoThreads) {
  size_t outputLine = 0;
  const std::string woven = ForceOverlap(ReadAll(trace_), &outputLine);
  WriteAll(trace_, woven);
  ASSERT_NE(outputLine, 0u) << woven;
  const ProgramRun run = Replay(trace_);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("note: played on 2 threads, one for each recorded host thread; 2 inputs overlapped"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\nidentical\n"), std::string::npos) << run.output;

  // An output of the overlapping stretch changed: not reproduced, but no divergence either.
  std::string edited = woven;
  size_t at = 0;
  for (size_t line = 1; line < outputLine; ++line) at = edited.find('\n', at) + 1;
  const size_t end = edited.find('\n', at);
  edited[end - 1] = edited[end - 1] == '0' ? '1' : '0';
  WriteAll(trace_, edited);
  const ProgramRun changed = Replay(trace_);
  EXPECT_EQ(changed.exitCode, 0) << changed.output;
  EXPECT_NE(changed.output.find("not reproduced exactly: line "), std::string::npos) << changed.output;
  EXPECT_NE(changed.output.find(" T9 U0 midi-in "), std::string::npos) << changed.output;
  EXPECT_EQ(changed.output.find("divergence"), std::string::npos) << changed.output;
}

// A trace of a real run with two host threads in the module replays without a divergence.
TEST_P(TraceReplay, ARunOnTwoHostThreadsReplaysOnTwoThreads) {
  TemporaryFolder folder;
  ASSERT_EQ(RunChildHalf(GetParam() == 2 ? "record-full-two-threads" : "record-two-threads", folder.Path()), 0);
  const fs::path trace = LastTrace(folder.Path());
  ASSERT_FALSE(trace.empty());
  const ProgramRun run = Replay(trace);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("divergence"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" played on 2 threads,"), std::string::npos) << run.output;
  // The full level lets one host call in at a time: the run comes back exactly.
  if (GetParam() == 2) {
    EXPECT_NE(run.output.find(" 0 inputs overlapped"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nidentical\n"), std::string::npos) << run.output;
  }
  std::printf("%s", run.output.c_str());
}

// A full trace says when the host made and let go of each unit; the replay does the same there,
// and the units after the one let go move up a place as they did.
TEST(TraceReplayOfUnits, AUnitLetGoMidwayReplaysWithTheOthersMovedUp) {
  TemporaryFolder folder;
  ASSERT_EQ(RunChildHalf("record-full-let-go", folder.Path()), 0);
  // Of the saves at the three Disconnects, the last has the most.
  fs::path trace;
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    if (entry.path().extension() == ".txt" && (trace.empty() || fs::file_size(entry.path()) > fs::file_size(trace)))
      trace = entry.path();
  ASSERT_FALSE(trace.empty());
  const std::string text = ReadAll(trace);
  EXPECT_NE(text.find(" U2 create expansion=1\n"), std::string::npos) << text.substr(0, 3000);
  ASSERT_NE(text.find(" U1 release\n"), std::string::npos);
  const ProgramRun run = Replay(trace);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("\nidentical\n"), std::string::npos) << run.output;

  // Let go of the last unit instead: the moved-up one is not where the trace has it.
  std::string edited = text;
  edited.replace(edited.find(" U1 release\n"), 12, " U2 release\n");
  WriteAll(trace, edited);
  const ProgramRun changed = Replay(trace);
  EXPECT_EQ(changed.exitCode, 1) << changed.output;
  EXPECT_NE(changed.output.find("divergence at event "), std::string::npos) << changed.output;
}

// The trace keeps what Load read; the replay loads it into the unit, and the surface shows the
// loaded mode just as the user saw it.
TEST_P(TraceReplay, ALoadedProjectReplaysWithItsSettings) {
  TemporaryFolder folder;
  ASSERT_EQ(RunChildHalf(GetParam() == 2 ? "record-full-load" : "record-load", folder.Path()), 0);
  const fs::path trace = LastTrace(folder.Path());
  ASSERT_FALSE(trace.empty());
  const std::string text = ReadAll(trace);
  EXPECT_NE(text.find(" U0 load-start\n"), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find(" U0 load-data at=0 len=256 "), std::string::npos) << text.substr(text.find("load-start"), 300);
  EXPECT_NE(text.find(" U0 load-data at=256 len=152 "), std::string::npos);
  EXPECT_NE(text.find(" U0 load bytes=408 r=00000000\n"), std::string::npos);

  // What a unit sent before its Connect never reached a host: the module alone noted it.
  for (const char* where : {"", "--output-at-host"}) {
    const ProgramRun run = Replay(trace, where);
    EXPECT_EQ(run.exitCode, 0) << where << run.output;
    EXPECT_NE(run.output.find("\nidentical\n"), std::string::npos) << where << run.output;
    EXPECT_EQ(run.output.find("not played"), std::string::npos) << where << run.output;
  }

  const uint64_t sequence = SequenceOfMainUnitsDisconnect(text);
  ASSERT_NE(sequence, 0u);
  const ProgramRun surface = Replay(trace, "--surface --at " + std::to_string(sequence - 1));
  const std::string shown = ReadAll(folder.Path() + "/shown");
  EXPECT_NE(shown.find(" fine* "), std::string::npos) << shown;
  EXPECT_NE(surface.output.find("main unit\n" + shown), std::string::npos) << surface.output << shown;

  // Without its bytes the Load is named and not played, and FINE stays off.
  std::string cut = text;
  const size_t data = cut.find(" U0 load-data at=256 ");
  const size_t lineStart = cut.rfind('\n', data) + 1;
  cut.erase(lineStart, cut.find('\n', data) + 1 - lineStart);
  const size_t count = cut.find("\nevents ") + 8;
  const size_t countEnd = cut.find(' ', count);
  cut.replace(count, countEnd - count, std::to_string(std::stoull(cut.substr(count, countEnd - count)) - 1));
  WriteAll(trace, cut);
  const ProgramRun partial = Replay(trace, "--surface --at " + std::to_string(sequence - 1));
  EXPECT_EQ(partial.exitCode, 0) << partial.output;
  EXPECT_NE(partial.output.find("the trace keeps only part of what it read, not played"), std::string::npos)
      << partial.output;
  const size_t mainUnit = partial.output.find("main unit\n");
  ASSERT_NE(mainUnit, std::string::npos) << partial.output;
  const std::string mainShown = partial.output.substr(mainUnit, partial.output.find("expansion unit") - mainUnit);
  EXPECT_NE(mainShown.find(" fine. "), std::string::npos) << mainShown;
}

INSTANTIATE_TEST_SUITE_P(Levels, TraceReplay, testing::Values(1u, 2u),
                         [](const testing::TestParamInfo<uint32_t>& level) { return "level" + std::to_string(level.param); });

}  // namespace
