/*
 * Exercises the recorder that keeps the latest events in a ring, the text made from them and the
 * saver that writes this text to a folder. The first tests drive a recorder directly, with a
 * manual clock or from several threads. The later ones run two units on a simulated host and look
 * in the context's recorder for the events that input, refreshes and host calls left there. Saved
 * files are looked at after a Flush of the saver, since a Disconnect or a key gesture merely
 * starts the save.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/flight_recorder.h"
#include "host/trace_text.h"
#include "platform/monotonic_clock.h"
#include "platform/new_file.h"
#include "platform/user_settings.h"
#include "server/trace_saver.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_refresh.h"
#include "support/allocation_counter.h"
#include "support/module_objects.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

constexpr BYTE kSysex[] = {0xF0, 0x7D, 0x00, 0x12, 0x05, 0xF7};

// Byte i is seed + 7 * i, kept to eight bits: seed 250 gives 250, 1, 8 and so on. A check can
// therefore rebuild the expected bytes from the length and seed alone.
std::vector<uint8_t> Pattern(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Each event carries what is needed to check it by itself, because the ring may have overwritten
// its neighbours. Long messages keep their full length and, in d, their round; together these give
// the seed of their pattern.
TEST(FlightRecorder, KeepsTheLatestEventsInOrderAndLongMessagesWholeOrMarkedCut) {
  ManualClock clock(5000);
  CFlightRecorder recorder(clock, 1, 1024);
  // Lengths around the head slot, the continuation slots and the largest kept message.
  const uint32_t lengths[] = {0, 1, 24, 25, 72, 73, 227, TraceEvent::kMaxBytes, TraceEvent::kMaxBytes + 1, 4000};
  for (int round = 0; round < 40; ++round) {
    for (uint32_t length : lengths) {
      const std::vector<uint8_t> bytes = Pattern(length, static_cast<uint8_t>(length + round));
      recorder.RecordBytes(TraceKind::kMidiOutLong, 1, bytes.data(), length, 0, 0, 0, round);
      recorder.Record(TraceKind::kMidiInShort, 0, 0x7F07B0u + round);
      clock.Advance(1000);
    }
  }
  const std::vector<TraceEvent> events = recorder.Snapshot();
  ASSERT_FALSE(events.empty());
  EXPECT_LE(recorder.Recorded() - events.front().sequence, recorder.Capacity());
  // The last round is all there, and every long message is its own bytes or marked cut.
  uint64_t previous = 0;
  size_t longs = 0;
  for (const TraceEvent& event : events) {
    // The first event has no predecessor to compare with. Later ones just have to grow, so gaps in
    // the numbering are accepted.
    if (&event != &events.front()) {
      EXPECT_GT(event.sequence, previous);
    }
    previous = event.sequence;
    if (event.kind != TraceKind::kMidiOutLong) {
      EXPECT_EQ(event.kind, TraceKind::kMidiInShort);
      // The subtraction is unsigned, so a value below the base wraps to a huge number and fails
      // too. Rounds 0 to 39 give differences 0 to 39.
      EXPECT_LT(event.a - 0x7F07B0u, 40u);
      continue;
    }
    ++longs;
    const std::vector<uint8_t> expected = Pattern(event.length, static_cast<uint8_t>(event.length + event.d));
    EXPECT_EQ(event.cut, event.length > TraceEvent::kMaxBytes) << event.length;
    // Must hold before the comparison below, which reads byteCount bytes. A message longer than
    // kMaxBytes keeps its real length, is marked cut and holds its first kMaxBytes bytes.
    ASSERT_EQ(event.byteCount, std::min(event.length, TraceEvent::kMaxBytes));
    EXPECT_TRUE(std::equal(event.bytes, event.bytes + event.byteCount, expected.begin())) << event.length;
  }
  // The last round alone has one long message of each length.
  EXPECT_GE(longs, std::size(lengths));
  EXPECT_EQ(events.back().kind, TraceKind::kMidiInShort);
  EXPECT_EQ(events.back().a, 0x7F07B0u + 39);
}

// Writers fill events whose parts depend on each other while the ring is read. A snapshot that
// mixed two writes would break that relation, so Snapshot has to leave out a half-written event
// rather than return it.
TEST(FlightRecorder, ThreadsRecordingWhileTheRingIsReadLeaveOnlyWholeEvents) {
  SystemMonotonicClock clock;
  CFlightRecorder recorder(clock, 1, 4096);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (uint32_t t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        const std::vector<uint8_t> bytes = Pattern(100, static_cast<uint8_t>(i));
        recorder.RecordBytes(TraceKind::kMidiInLong, static_cast<uint8_t>(t), bytes.data(), 100, i);
        // The second value is the first with a fixed pattern of bits flipped: 0 goes with
        // 0x5A5A5A5A. Halves from different turns do not match.
        recorder.Record(TraceKind::kRefresh, static_cast<uint8_t>(t), i, i ^ 0x5A5A5A5Au);
      }
    });
  }
  for (int read = 0; read < 50; ++read) {
    for (const TraceEvent& event : recorder.Snapshot()) {
      if (event.kind == TraceKind::kRefresh) {
        EXPECT_EQ(event.b, event.a ^ 0x5A5A5A5Au);
      } else {
        ASSERT_EQ(event.kind, TraceKind::kMidiInLong);
        // The writer's counter is in a and its low byte is the seed, so the 100 bytes can be
        // rebuilt here without knowing which thread wrote them.
        const std::vector<uint8_t> expected = Pattern(100, static_cast<uint8_t>(event.a));
        ASSERT_TRUE(std::equal(event.bytes, event.bytes + 100, expected.begin()));
      }
    }
  }
  stop = true;
  for (std::thread& writer : writers) writer.join();
}

// Times count from the first event, so a clock standing at 1000000000 prints as 0.000000, and
// 1500000 nanoseconds later as 0.001500. The short message 0x7F07B0 is printed from its low byte
// up, as B0 07 7F, and an event without a unit shows a dash.
TEST(FlightRecorder, TheTextGivesEachEventOneLine) {
  ManualClock clock(1000000000);
  CFlightRecorder recorder(clock, 1, 1024);
  recorder.Record(TraceKind::kConnect, 0);
  clock.Advance(1500000);
  recorder.Record(TraceKind::kMidiInShort, 0, 0x7F07B0);
  const uint8_t sysex[] = {0xF0, 0x7D, 0x00, 0x12, 0x10, 0x01, 0x7F, 0xF7};
  recorder.RecordBytes(TraceKind::kMidiOutLong, 0, sysex, sizeof sysex, 0, 0, 0, 0x80004005u);
  recorder.Record(TraceKind::kRefresh, CFlightRecorder::kNoUnit, 7, 12);
  TraceHeader header;
  header.module = "9.9";
  header.build = "test";
  header.date = "today";
  header.reason = "demand";
  header.host.strips[0] = 24;
  header.host.commands = 3;
  const std::string text = FormatTrace(header, recorder.Snapshot());
  const std::string threadName = "T1";
  EXPECT_EQ(text, "kx4410-trace 1\nmodule 9.9\nbuild test\ndate today\nlevel 1\nwire 3125\n"
                  "host tracks=24 auxes=0 mains=0 buses=0 commands=3\nsaved demand\nevents 4 first 0 dropped 0\n--\n"
                  "0.000000 0 " + threadName + " U0 connect\n"
                  // A short message carries the time of the last event that read the clock.
                  "0.000000 1 " + threadName + " U0 midi-in B0 07 7F\n"
                  "0.001500 2 " + threadName + " U0 midi-out-long r=80004005 len=8 F0 7D 00 12 10 01 7F F7\n"
                  "0.001500 3 " + threadName + " - refresh flags=7 cookie=12\n");
}

// WriteNewFile takes a plain file name and refuses separators, a colon, a leading dot and an empty
// name.
TEST(NewFile, RefusesNamesThatLeaveTheFolder) {
  const fs::path folder = fs::temp_directory_path() / ("kx4410-names-" + std::to_string(SystemMonotonicNanoseconds()));
  fs::create_directories(folder);
  for (const char* name : {"../up.txt", "a/b.txt", "a\\b.txt", ".hidden", "", "c:x.txt"})
    EXPECT_EQ(WriteNewFile(folder.string(), name, "x"), NewFileResult::kBadName) << name;
  EXPECT_EQ(WriteNewFile(folder.string(), "plain-1.txt", "x"), NewFileResult::kWritten);
  // An existing file is not replaced, and below, a missing folder is reported and not created.
  EXPECT_EQ(WriteNewFile(folder.string(), "plain-1.txt", "y"), NewFileResult::kExists);
  EXPECT_EQ(WriteNewFile((folder / "missing").string(), "plain-2.txt", "x"), NewFileResult::kFolderMissing);
  fs::remove_all(folder);
}

// Two units on the simulated host with the recorder of the given settings.
class Recording : public testing::Test {
 protected:
  // Builds the context before the units, because they are created in the current context and
  // record through it. After a TearDown it may run again within the same test.
  void Start(uint32_t level, const std::string& folder) {
    UserSettings settings = ScopedTestContext::Unpaced();
    settings.traceLevel = level;
    settings.traceFolder = folder;
    context_ = std::make_unique<ScopedTestContext>(settings, &clock_);
    main_ = CreateMainUnit();
    bank_ = CreateExpansionUnit();
    ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
    ASSERT_EQ(bank_->Connect(host_.Unknown(), nullptr), S_OK);
  }
  // One test calls this itself before the framework does, so each step has to cope with units and
  // a context that are already gone. The flush comes before the folder is removed, because the
  // disconnects above may have started a save into it.
  void TearDown() override {
    if (main_) main_->Disconnect();
    if (bank_) bank_->Disconnect();
    if (context_ && context_->Context().TraceSaver()) context_->Context().TraceSaver()->Flush();
    main_.Reset();
    bank_.Reset();
    // The recorder reads this fixture's clock: it goes before the clock does.
    context_.reset();
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // Remembers the folder in folder_, which is how TearDown knows what to delete.
  std::string MakeFolder() {
    folder_ = (fs::temp_directory_path() / ("kx4410-trace-" + std::to_string(SystemMonotonicNanoseconds()))).string();
    fs::create_directories(folder_);
    return folder_;
  }
  // Directory order is unspecified, so callers rely on the number of texts or on there being just
  // one.
  std::vector<std::string> SavedTraces() const {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      texts.push_back(text.str());
    }
    return texts;
  }
  // The pointers lead into the given vector, which must outlive the result; a temporary snapshot
  // must not be passed. The events keep their order.
  static std::vector<const TraceEvent*> OfKind(const std::vector<TraceEvent>& events, TraceKind kind) {
    std::vector<const TraceEvent*> found;
    for (const TraceEvent& event : events)
      if (event.kind == kind) found.push_back(&event);
    return found;
  }
  std::string DisplayUpperLine() { return host_.Surface(main_.Get()).Line(1); }
  void HotPathsAllocateNothing(uint32_t level);

  // Stands still until a test advances it, which lets a key be held for seconds without waiting.
  ManualClock clock_{1000};
  std::unique_ptr<ScopedTestContext> context_;
  SimHost host_{ProjectLayout{}};
  ComPtr<IControlSurface> main_;
  ComPtr<IControlSurface> bank_;
  std::string folder_;
};

// Events of both units share one numbering, so cause and effect can be compared across kinds: a
// command must come after the key press that caused it.
TEST_F(Recording, EveryUnitsInputOutputAndHostEventsGoIntoOneOrder) {
  Start(1, "");
  RefreshPump pump(host_);
  pump.Run({main_.Get(), bank_.Get()}, 3);
  for (DWORD message : HardwareInput::FaderMove(2, 9000)) bank_->MidiInShortMsg(message);
  main_->MidiInShortMsg(HardwareInput::Press(15, 7));  // command key 1: host command 43
  main_->MidiInShortMsg(HardwareInput::Press(15, 1));  // F1: function key 0
  const BYTE sysex[] = {0xF0, 0x7D, 0x00, 0x12, 0x05, 0xF7};
  main_->MidiInLongMsg(sizeof sysex, const_cast<BYTE*>(sysex));
  BYTE small[6] = {};
  // The buffer has six bytes, so the claimed length must not be believed. The event keeps the
  // length, is marked cut and holds no bytes.
  main_->MidiInLongMsg(0xFFFFFFFF, small);  // a length the module never reads
  pump.Run({main_.Get(), bank_.Get()}, 1);

  const std::vector<TraceEvent> events = CurrentTestContext().Recorder()->Snapshot();
  const auto connects = OfKind(events, TraceKind::kConnect);
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0]->unit, 0);
  EXPECT_EQ(connects[1]->unit, 1);
  EXPECT_FALSE(OfKind(events, TraceKind::kRefresh).empty());
  EXPECT_FALSE(OfKind(events, TraceKind::kMidiOutLong).empty());  // the display lines

  const auto inputs = OfKind(events, TraceKind::kMidiInShort);
  // Two messages of the fader move, then the command key and F1: inputs[2] and inputs[3] are the
  // two presses.
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0]->unit, 1);
  EXPECT_EQ(inputs[0]->a, HardwareInput::FaderMove(2, 9000)[0]);
  EXPECT_EQ(inputs[2]->unit, 0);
  const auto commands = OfKind(events, TraceKind::kHostCommand);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0]->a, 43u);
  EXPECT_GT(commands[0]->sequence, inputs[2]->sequence);
  const auto keys = OfKind(events, TraceKind::kFunctionKey);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]->a, 0u);
  EXPECT_GT(keys[0]->sequence, inputs[3]->sequence);

  const auto longs = OfKind(events, TraceKind::kMidiInLong);
  ASSERT_EQ(longs.size(), 2u);
  EXPECT_EQ(longs[0]->byteCount, sizeof sysex);
  EXPECT_FALSE(longs[0]->cut);
  EXPECT_EQ(longs[1]->length, 0xFFFFFFFFu);
  EXPECT_TRUE(longs[1]->cut);
  EXPECT_EQ(longs[1]->byteCount, 0u);
}

// A replay's module may have other settings than the recording one (on Windows they are the
// user's registry): a folder must not change the calls a Connect makes.
TEST_F(Recording, TheConnectsMakeTheSameHostCallsWithAndWithoutAFolder) {
  // Runs one complete set-up at level 2, where host calls are recorded, and returns the calls as
  // pairs. They are copied out before TearDown, which ends the context and its recorder.
  auto connectCalls = [this](const std::string& folder) {
    Start(2, folder);
    std::vector<std::pair<uint32_t, uint32_t>> calls;  // method, result
    for (const TraceEvent& event : CurrentTestContext().Recorder()->Snapshot())
      if (event.kind == TraceKind::kHostCall) calls.emplace_back(event.a, event.d);
    TearDown();
    return calls;
  };
  const auto without = connectCalls("");
  // The folder is made after the first run, whose TearDown would otherwise have deleted it.
  const auto with = connectCalls(MakeFolder());
  EXPECT_FALSE(without.empty());
  EXPECT_EQ(without, with);
}

// At the full level a host call waits while another host thread is inside the module, so that the
// trace has each call whole; past the recorder's patience it goes in beside the other, counted.
TEST_F(Recording, AtTheFullLevelOneHostCallAtATimeIsInside) {
  Start(2, "");
  CFlightRecorder& recorder = *CurrentTestContext().Recorder();
  std::mutex lock;
  std::condition_variable changed;
  bool holding = false, held = false, letGo = false;
  std::thread::id refresher;
  // Runs on whichever thread makes a host call. It stops just the refresh thread, and only while
  // holding is set; other threads pass through. The wait gives up the lock meanwhile and ends
  // after ten seconds at the latest, so a failing test does not hang.
  host_.SetCallHook([&](HostMethod) {
    std::unique_lock<std::mutex> guard(lock);
    if (!holding || std::this_thread::get_id() != refresher) return;
    held = true;
    changed.notify_all();
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return letGo; });
  });
  // The refresh stops at its first host call; a fader message on another thread must wait.
  auto holdARefresh = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      holding = true, held = false, letGo = false;
    }
    std::thread refresh([&] {
      {
        std::lock_guard<std::mutex> guard(lock);
        // Set before the refresh starts; the hook could not recognise this thread otherwise.
        refresher = std::this_thread::get_id();
      }
      main_->RefreshSurface(RefreshPump::kAllFlags, 0);
    });
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return held; });
    return refresh;
  };
  // Clears holding as well, so the refresh's further host calls do not stop. The inner block gives
  // up the lock before the join: the refresh needs it to leave its wait, and joining with it held
  // would never end.
  auto letTheRefreshGo = [&](std::thread& refresh) {
    {
      std::lock_guard<std::mutex> guard(lock);
      letGo = true, holding = false;
      changed.notify_all();
    }
    refresh.join();
  };
  const DWORD fader = HardwareInput::FaderMove(2, 9000)[0];

  std::thread refresh = holdARefresh();
  std::atomic<bool> played{false};
  std::thread input([&] {
    bank_->MidiInShortMsg(fader);
    played = true;
  });
  // Has to stay shorter than kEntryPatience, or the message would rightly have gone in beside the
  // refresh.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(played.load()) << "went in while the refresh was inside";
  letTheRefreshGo(refresh);
  input.join();
  EXPECT_EQ(recorder.EntriesBeside(), 0u);
  {
    // Nothing of the refresh's thread after the fader message: the refresh was over first.
    const std::vector<TraceEvent> events = recorder.Snapshot();
    const auto inputs = OfKind(events, TraceKind::kMidiInShort);
    ASSERT_EQ(inputs.size(), 1u);
    const auto refreshes = OfKind(events, TraceKind::kRefresh);
    ASSERT_FALSE(refreshes.empty());
    // The last refresh event tells how the ring marks the refresh's thread. The input came from
    // another one, so all events with this mark must have lower numbers than the fader message.
    const uint8_t refreshThread = refreshes.back()->thread;
    for (const TraceEvent& event : events) {
      if (event.thread != refreshThread) continue;
      EXPECT_LT(event.sequence, inputs[0]->sequence) << FormatTraceEvent(event, 0);
    }
  }

  // A host that keeps its thread inside longer than the patience does not hang the other.
  refresh = holdARefresh();
  // Taken before the input thread starts, so the time measured below includes its whole wait.
  const auto before = std::chrono::steady_clock::now();
  std::atomic<bool> beside{false};
  input = std::thread([&] {
    bank_->MidiInShortMsg(fader);
    beside = true;
  });
  // Gives up after five seconds, before the hook's ten have passed. If the message got in, the
  // refresh was therefore still being held.
  while (!beside && std::chrono::steady_clock::now() - before < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(beside.load()) << "waited for the held refresh past the patience";
  EXPECT_GE(std::chrono::steady_clock::now() - before, CFlightRecorder::kEntryPatience);
  EXPECT_EQ(recorder.EntriesBeside(), 1u);
  letTheRefreshGo(refresh);
  input.join();
  // The hook refers to locals of this test, and TearDown still makes host calls when it
  // disconnects the units.
  host_.SetCallHook(nullptr);
}

// At level 0 the context has no recorder at all, so code that records must accept a null one.
// Input works as before.
TEST_F(Recording, LevelZeroKeepsNoRing) {
  Start(0, "");
  EXPECT_EQ(CurrentTestContext().Recorder(), nullptr);
  EXPECT_EQ(main_->MidiInShortMsg(HardwareInput::Press(15, 7)), S_OK);
}

// At either level, with a folder set (the gesture is watched): the input and an unchanged
// refresh allocate nothing, also where every host call is recorded.
void Recording::HotPathsAllocateNothing(uint32_t level) {
  Start(level, MakeFolder());
  main_->Disconnect();
  bank_->Disconnect();
  // Finishes the saves that the two disconnects started, so their work does not fall into the
  // counted part.
  GetHub()->TraceSaver()->Flush();
  // A host that allocates nothing itself, so every allocation counted is the module's.
  TestHost quiet(HostProject::Flat());
  ASSERT_EQ(main_->Connect(quiet.Unknown(), nullptr), S_OK);
  ASSERT_EQ(bank_->Connect(quiet.Unknown(), nullptr), S_OK);
  // Lets the display settle, and the fader move after it does first-time work, so the counted
  // refreshes find nothing new to show.
  for (int i = 0; i < 40; ++i) main_->RefreshSurface(RefreshPump::kAllFlags, 0);
  for (DWORD message : HardwareInput::FaderMove(1, 100)) main_->MidiInShortMsg(message);
  main_->RefreshSurface(RefreshPump::kAllFlags, 0);
  {
    // Stands before the counter so that its own allocations are not counted.
    SCOPED_TRACE(level);
    AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
      // The position changes with each round, from 100 to 149, so the messages are not mere
      // repeats.
      for (DWORD message : HardwareInput::FaderMove(1, 100 + i)) main_->MidiInShortMsg(message);
      main_->MidiInShortMsg(HardwareInput::Press(16, 26));  // the gesture's key is watched too
      main_->MidiInShortMsg(HardwareInput::Release(16, 26));
      main_->MidiInLongMsg(6, const_cast<BYTE*>(kSysex));
      main_->RefreshSurface(RefreshPump::kAllFlags, 0);
      bank_->RefreshSurface(RefreshPump::kAllFlags, 0);
    }
    EXPECT_EQ(counter.Count(), 0u);
  }
  main_->Disconnect();
  bank_->Disconnect();
  GetHub()->TraceSaver()->Flush();
}

TEST_F(Recording, RecordingAllocatesNothingOnTheHotPaths) { HotPathsAllocateNothing(1); }
TEST_F(Recording, RecordingEveryHostCallAllocatesNothingOnTheHotPaths) { HotPathsAllocateNothing(2); }

TEST_F(Recording, EachDisconnectSavesTheRingWithItsHeader) {
  Start(1, MakeFolder());
  main_->MidiInShortMsg(HardwareInput::Press(15, 7));
  main_->Disconnect();
  GetHub()->TraceSaver()->Flush();
  std::vector<std::string> traces = SavedTraces();
  ASSERT_EQ(traces.size(), 1u);
  const std::string& text = traces[0];
  EXPECT_EQ(text.rfind("kx4410-trace 1\nmodule ", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("\nhost tracks=8 auxes=2 mains=1 buses=2 commands=35\n"), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(text.find("\nsaved disconnect\n"), std::string::npos);
  // Press(15, 7) counts channels from 1: channel 15 is status 0xB0 + 14 = 0xBE, followed by
  // controller 07 and value 7F.
  EXPECT_NE(text.find(" U0 midi-in BE 07 7F\n"), std::string::npos);
  EXPECT_NE(text.find(" host-command id=43 r=00000000\n"), std::string::npos);
  EXPECT_NE(text.find(" U0 disconnect\n"), std::string::npos);

  ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
  main_->Disconnect();
  GetHub()->TraceSaver()->Flush();
  EXPECT_EQ(SavedTraces().size(), 2u);  // a new file each time, never one replaced
}

TEST_F(Recording, AFolderThatCannotBeWrittenSaysSoAndRecordingGoesOn) {
  // Two levels are missing, so neither the folder nor its parent is there to write into.
  const std::string missing = (fs::temp_directory_path() / "kx4410-no-such-folder" / "deeper").string();
  Start(1, missing);
  main_->Disconnect();
  GetHub()->TraceSaver()->Flush();
  char status[128] = {};
  DWORD size = sizeof status;
  ASSERT_EQ(main_->GetStatusText(status, &size), S_OK);
  EXPECT_NE(std::string(status).find("Trace not saved: folder missing"), std::string::npos) << status;
  // Read after the failed save: the count must still grow when the unit connects again and takes
  // input.
  const uint64_t before = CurrentTestContext().Recorder()->Recorded();
  ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
  main_->MidiInShortMsg(HardwareInput::Press(15, 7));
  EXPECT_GT(CurrentTestContext().Recorder()->Recorded(), before);
}

// The gesture is timed by the fixture's clock, from the press of the key to its release. Three
// seconds exactly are enough, half a second is not, and another key pressed in between spoils even
// four seconds.
TEST_F(Recording, OptionHeldAloneThreeSecondsSavesOnDemandAndTheDisplaySaysSo) {
  Start(1, MakeFolder());
  RefreshPump pump(host_);
  pump.Run({main_.Get(), bank_.Get()}, 40);  // past the welcome text
  const DWORD optionDown = HardwareInput::Press(16, 26), optionUp = HardwareInput::Release(16, 26);
  struct Case {
    const char* what;
    uint64_t heldNanoseconds;
    bool otherKey;
    bool saves;
  };
  const Case cases[] = {
      {"held briefly", 500000000, false, false},
      {"with another key", 4000000000u, true, false},
      {"alone long enough", 3000000000u, false, true},
  };
  for (const Case& c : cases) {
    const uint32_t before = GetHub()->TraceSaver()->SavedCount();
    main_->MidiInShortMsg(optionDown);
    // This key is not released. The next case saves all the same, so it spoils just the hold it
    // falls into.
    if (c.otherKey) main_->MidiInShortMsg(HardwareInput::Press(16, 16));
    clock_.Advance(c.heldNanoseconds);
    main_->MidiInShortMsg(optionUp);
    GetHub()->TraceSaver()->Flush();
    EXPECT_EQ(GetHub()->TraceSaver()->SavedCount(), before + (c.saves ? 1 : 0)) << c.what;
  }
  // The notice appears with the next refresh of the main unit and has gone again after 70 more.
  pump.Run({main_.Get()}, 1);
  EXPECT_EQ(DisplayUpperLine().rfind("Trace saved", 0), 0u) << DisplayUpperLine();
  pump.Run({main_.Get()}, 70);
  EXPECT_EQ(DisplayUpperLine().find("Trace saved"), std::string::npos) << DisplayUpperLine();
  const std::vector<std::string> traces = SavedTraces();
  // One file for three holds. Both units are still connected, so no save made by a Disconnect is
  // among them.
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_NE(traces[0].find("\nsaved demand\n"), std::string::npos);
}

}  // namespace
