// kx4410_replay TRACE [--module FILE] [--surface [--at SEQ]] [--all]
//
// Plays a trace the module saved against a build of the module (by default the one beside this
// program), on the simulated host set up as the trace's header says: the units are created,
// connected and fed the recorded input and refreshes in sequence order, each recorded host
// thread's input on a thread of its own, so that stretches the trace shows on two threads at once
// run on two threads again. The module records its own run; its output after each input is set
// beside the trace's. Exit 0 when they agree (`identical`), 1 at the first divergence (named with
// the ten events before it), 2 for a trace that cannot be read or a module that cannot be run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_call.h"
#include "host/replay_clock.h"
#include "host/surface_interfaces.h"
#include "host/trace_text.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "platform/monotonic_clock.h"
#include "platform/user_settings.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "sim/trace_file.h"
#include "sim/virtual_surface.h"

namespace {

namespace fs = std::filesystem;
using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();

// As a host does before it unloads a module: a save in progress holds it a moment longer.
void WaitUntilUnloadable(const DynamicLibrary& module) {
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(module.Symbol("DllCanUnloadNow"));
  for (int i = 0; canUnloadNow && i < 200 && canUnloadNow() != S_OK; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

constexpr size_t kLargestTrace = size_t{1} << 30;
constexpr size_t kEventsBefore = 10;
constexpr size_t kNone = SIZE_MAX;

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<size_t>(size) > kLargestTrace) return false;
  file.seekg(0);
  text->resize(static_cast<size_t>(size));
  return static_cast<bool>(file.read(&(*text)[0], size)) || size == 0;
}

bool IsInput(TraceKind kind) {
  return kind == TraceKind::kMidiInShort || kind == TraceKind::kMidiInLong || kind == TraceKind::kRefresh ||
         kind == TraceKind::kConnect || kind == TraceKind::kDisconnect || kind == TraceKind::kLoadStart ||
         kind == TraceKind::kCreate || kind == TraceKind::kRelease;
}

// What the module did that the comparison looks at; the timer's steps run on the replay's own
// clock and are only counted.
bool IsCompared(TraceKind kind) {
  return kind == TraceKind::kMidiOutShort || kind == TraceKind::kMidiOutLong || kind == TraceKind::kHostCommand ||
         kind == TraceKind::kFunctionKey || kind == TraceKind::kSave || kind == TraceKind::kLoad ||
         kind == TraceKind::kLoadData;
}

// What a thread of the module does through the host, one call at a time: the events the replay
// keeps in the recorded order across threads.
bool IsSeam(TraceKind kind) {
  return kind == TraceKind::kHostCall || kind == TraceKind::kMidiOutShort || kind == TraceKind::kMidiOutLong ||
         kind == TraceKind::kClock;
}
bool IsOutput(TraceKind kind) { return kind == TraceKind::kMidiOutShort || kind == TraceKind::kMidiOutLong; }

// The module let one host call in at a time, every one of them: no two inputs of the trace ran
// at once.
bool OneAtATime(const TraceFile& trace) { return trace.header.oneAtATime && trace.header.entriesBeside == 0; }

// Units move up one place when one before them is let go, as in the module's hub.
template <typename T>
void MoveUpFrom(std::vector<T>& places, size_t u) {
  for (size_t v = u; v + 1 < places.size(); ++v) places[v] = std::move(places[v + 1]);
  if (!places.empty()) places.back() = T();
}

// Of the events of such kinds, those that passed through the host: a unit's output before its
// first Connect (a Load given first may send some) or once its Disconnect is over found no host,
// the module only noted it.
std::vector<char> ThroughHost(const TraceFile& trace, bool (*kind)(TraceKind)) {
  const std::vector<TraceEvent>& events = trace.events;
  // Taken one call at a time, a Disconnect is over where the next input begins; otherwise where
  // its thread's next one does.
  const bool oneAtATime = OneAtATime(trace);
  std::vector<char> through(events.size(), 0);
  std::vector<bool> connected(256, false);
  // A Disconnect blanks the unit through the host before it lets go: until it is over, the unit
  // still reaches the host.
  std::vector<int> leaving(256, 0);  // the thread disconnecting each unit; 0 none
  size_t anyLeaving = 0;              // units leaving, so that an input rarely looks through them
  for (size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& event = events[i];
    if (IsInput(event.kind) && anyLeaving > 0) {
      for (size_t u = 0; u < leaving.size(); ++u)
        if (leaving[u] != 0 && (oneAtATime || leaving[u] == event.thread)) leaving[u] = 0, connected[u] = false, --anyLeaving;
    }
    if (event.kind == TraceKind::kConnect && leaving[event.unit] != 0) leaving[event.unit] = 0, --anyLeaving;
    if (event.kind == TraceKind::kConnect) connected[event.unit] = true;
    if (event.kind == TraceKind::kDisconnect && connected[event.unit] && leaving[event.unit] == 0)
      leaving[event.unit] = event.thread, ++anyLeaving;
    // A unit made anew is not connected yet; the units after one let go move up a place.
    if (event.kind == TraceKind::kCreate) connected[event.unit] = false;
    if (event.kind == TraceKind::kRelease) {
      if (leaving[event.unit] != 0) --anyLeaving;
      MoveUpFrom(connected, event.unit);
      MoveUpFrom(leaving, event.unit);
    }
    through[i] = kind(event.kind) && (!IsOutput(event.kind) || connected[event.unit]);
  }
  return through;
}

// The recorded thread a thread of the replay plays; 0 for the replay's own and the module's.
thread_local uint8_t tPlaying = 0;

// ---- Two host threads at once ----

// Keeps the replay's threads in the trace's order: before a thread passes an event of the trace
// (an input it plays, a call it makes), every other thread has passed the events the trace puts
// before it, or has left the stretch they belong to. A wait that does not end in time (the module
// holds what the other thread needs, having taken it earlier than in the recording) lets the
// thread go and is counted: that stretch is not reproduced exactly.
class Sequencer {
 public:
  static constexpr auto kPatience = std::chrono::milliseconds(250);

  Sequencer(const std::vector<TraceEvent>& events, const std::vector<char>& seam) {
    for (size_t i = 0; i < events.size(); ++i) {
      Lane& lane = lanes_[events[i].thread];
      if (IsInput(events[i].kind)) {
        if (lane.inputs.empty()) threads_.push_back(events[i].thread);
        lane.inputs.push_back(i);
      } else if (seam[i] && !lane.inputs.empty()) {
        lane.seams.push_back(i);
      }
    }
  }
  const std::vector<uint8_t>& Threads() const { return threads_; }

  // Thread t of the recording enters its input at `input`, and leaves it.
  void Start(uint8_t t, size_t input) {
    std::lock_guard<std::mutex> guard(lock_);
    Lane& lane = lanes_[t];
    ++lane.started;
    lane.cursor = static_cast<size_t>(std::upper_bound(lane.seams.begin(), lane.seams.end(), input) - lane.seams.begin());
    changed_.notify_all();
  }
  void Finish(uint8_t t) {
    std::lock_guard<std::mutex> guard(lock_);
    ++lanes_[t].finished;
    ++finishedInputs_;
    changed_.notify_all();
  }
  // Until `count` inputs have been played to their end.
  void WaitFinished(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return stopped_ || finishedInputs_ >= count; });
  }
  // The trace's next event of thread t through the host (kNone: none left), and past it.
  size_t Next(uint8_t t) {
    std::lock_guard<std::mutex> guard(lock_);
    const Lane& lane = lanes_[t];
    return lane.cursor < lane.seams.size() ? lane.seams[lane.cursor] : kNone;
  }
  void Pass(uint8_t t) {
    std::lock_guard<std::mutex> guard(lock_);
    ++lanes_[t].cursor;
    changed_.notify_all();
  }
  // Until the other threads have passed what the trace has before event `index` of thread t.
  // Once a wait of a stretch gave up, its thread goes on unordered until that stretch ends; the
  // release of an input always waits.
  void WaitFor(uint8_t t, size_t index, bool release = false) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!release && lanes_[t].unordered == lanes_[t].started) return;
    if (changed_.wait_for(guard, kPatience, [&] { return stopped_ || CaughtUp(t, index); })) return;
    if (!release) lanes_[t].unordered = lanes_[t].started;
    ++late_;
  }
  // No input from `index` on is played: nothing waits for those.
  void EndInputsAt(size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    end_ = index;
    changed_.notify_all();
  }
  // The run has diverged: order no longer matters.
  void Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    changed_.notify_all();
  }
  bool Stopped() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
  }
  size_t LateWaits() {
    std::lock_guard<std::mutex> guard(lock_);
    return late_;
  }

 private:
  struct Lane {
    std::vector<size_t> inputs;
    std::vector<size_t> seams;  // after the thread's first input
    size_t started = 0, finished = 0, cursor = 0;
    size_t unordered = kNone;  // the stretch (by its count of started inputs) that goes unordered
  };
  bool CaughtUp(uint8_t t, size_t index) const {
    index = std::min(index, end_);
    for (uint8_t u : threads_) {
      if (u == t) continue;
      const Lane& lane = lanes_[u];
      const auto inputsBefore = static_cast<size_t>(std::lower_bound(lane.inputs.begin(), lane.inputs.end(), index) -
                                                    lane.inputs.begin());
      if (lane.started < inputsBefore) return false;
      if (lane.cursor < lane.seams.size() && lane.seams[lane.cursor] < index) {
        // Still owed unless the module left that event's stretch without it (a divergence).
        const size_t stretch = static_cast<size_t>(
            std::upper_bound(lane.inputs.begin(), lane.inputs.end(), lane.seams[lane.cursor]) - lane.inputs.begin());
        if (lane.finished < stretch) return false;
      }
    }
    return true;
  }

  std::vector<uint8_t> threads_;  // with inputs, in the order they first play
  // Guards everything below.
  std::mutex lock_;
  std::condition_variable changed_;
  Lane lanes_[256];
  size_t end_ = kNone;
  size_t finishedInputs_ = 0;
  bool stopped_ = false;
  size_t late_ = 0;
};

// One thread of the replay for each recorded host thread, playing its inputs in their order as
// the driver releases them.
class ReplayThreads {
 public:
  using PlayFn = std::function<void(size_t input)>;
  ReplayThreads(const std::vector<uint8_t>& threads, PlayFn play) : play_(std::move(play)) {
    for (uint8_t t : threads) {
      auto worker = std::make_unique<Worker>();
      worker->thread = std::thread([this, t, queue = &worker->queue] { Run(t, *queue); });
      workers_[t] = std::move(worker);
    }
  }
  ~ReplayThreads() { Join(); }
  void Release(uint8_t t, size_t input) {
    std::lock_guard<std::mutex> guard(lock_);
    workers_[t]->queue.push_back(input);
    wake_.notify_all();
  }
  // After the last input: each thread plays what it has and ends.
  void Join() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      closing_ = true;
      wake_.notify_all();
    }
    for (auto& [t, worker] : workers_)
      if (worker->thread.joinable()) worker->thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::deque<size_t> queue;  // guarded by lock_
  };
  void Run(uint8_t t, std::deque<size_t>& queue) {
    tPlaying = t;
    for (;;) {
      size_t input;
      {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return closing_ || !queue.empty(); });
        if (queue.empty()) return;
        input = queue.front();
        queue.pop_front();
      }
      play_(input);
    }
  }

  PlayFn play_;
  std::map<uint8_t, std::unique_ptr<Worker>> workers_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool closing_ = false;
};

// Releases the trace's inputs in sequence order to the thread of each, each once the others have
// passed what came before it (of a trace taken one call at a time, once the one before has
// returned); stops early at a divergence or after `at`.
void Drive(const TraceFile& trace, Sequencer& sequencer, ReplayThreads& threads, bool haveAt, uint64_t at,
           const std::function<bool(const TraceEvent&)>& plays) {
  const bool oneAtATime = OneAtATime(trace);
  size_t released = 0;
  size_t i = 0;
  for (; i < trace.events.size(); ++i) {
    const TraceEvent& event = trace.events[i];
    if (haveAt && event.sequence > at) break;
    if (!IsInput(event.kind) || !plays(event)) continue;
    if (sequencer.Stopped()) break;
    if (oneAtATime) sequencer.WaitFinished(released);
    sequencer.WaitFor(event.thread, i, true);
    threads.Release(event.thread, i);
    ++released;
  }
  sequencer.EndInputsAt(i);
  threads.Join();
}

// For each input, another thread's input whose stretch may have run at the same time in the
// trace; kNone for none. A trace marks where a call into the module begins, not where it returns:
// a stretch may last until its thread's next input; a thread's last one, until its last event.
// Taken one call at a time, a stretch ends where the next input begins.
std::vector<size_t> Overlaps(const TraceFile& trace, size_t* count) {
  const std::vector<TraceEvent>& events = trace.events;
  *count = 0;
  if (OneAtATime(trace)) return std::vector<size_t>(events.size(), kNone);
  std::vector<size_t> end(events.size(), kNone);
  std::vector<size_t> open(256, kNone);
  for (size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& event = events[i];
    if (IsInput(event.kind)) {
      if (open[event.thread] != kNone) end[open[event.thread]] = i;
      open[event.thread] = i;
      end[i] = i;
    } else if (open[event.thread] != kNone) {
      end[open[event.thread]] = i;
    }
  }
  std::vector<size_t> overlap(events.size(), kNone);
  std::fill(open.begin(), open.end(), kNone);
  std::vector<uint8_t> threads;
  for (size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& event = events[i];
    if (!IsInput(event.kind)) continue;
    if (open[event.thread] == kNone) threads.push_back(event.thread);
    for (uint8_t u : threads) {
      const size_t other = open[u];
      if (u == event.thread || other == kNone || end[other] <= i) continue;
      if (overlap[i] == kNone) overlap[i] = other, ++*count;
      if (overlap[other] == kNone) overlap[other] = i, ++*count;
    }
    open[event.thread] = i;
  }
  return overlap;
}

// The settings a Load that starts at trace.events[start] read, as its thread's load-data events
// after it keep them; false when the trace does not have them all.
bool LoadedBytes(const TraceFile& trace, size_t start, std::vector<uint8_t>* bytes) {
  const TraceEvent& begin = trace.events[start];
  bytes->clear();
  for (size_t i = start + 1; i < trace.events.size(); ++i) {
    const TraceEvent& event = trace.events[i];
    if (event.thread != begin.thread) continue;
    if (event.kind == TraceKind::kLoadData && event.unit == begin.unit && event.a == bytes->size()) {
      bytes->insert(bytes->end(), event.bytes, event.bytes + event.byteCount);
    } else if (event.kind == TraceKind::kLoad && event.unit == begin.unit) {
      return event.a == bytes->size();
    } else if (IsInput(event.kind)) {
      return false;
    }
  }
  return false;
}

// Plays one recorded input into its unit, as the host did; false for a long message the trace
// had to cut, or a Load whose bytes it does not keep, which are not played. Anything else is not
// an input and does nothing.
bool PlayInput(IControlSurface* unit, const TraceFile& trace, size_t index, IUnknown* host, std::atomic<bool>* connected) {
  const TraceEvent& event = trace.events[index];
  switch (event.kind) {
    case TraceKind::kLoadStart: {
      std::vector<uint8_t> bytes;
      ComPtr<IPersistStream> persist;
      if (!LoadedBytes(trace, index, &bytes) ||
          FAILED(unit->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid())))
        return false;
      SimStream stream(std::move(bytes));
      persist->Load(&stream);
      return true;
    }
    case TraceKind::kConnect:
      unit->Connect(host, nullptr);
      *connected = true;
      return true;
    case TraceKind::kDisconnect:
      unit->Disconnect();
      *connected = false;
      return true;
    case TraceKind::kMidiInShort:
      unit->MidiInShortMsg(event.a);
      return true;
    case TraceKind::kMidiInLong: {
      if (event.cut) return false;
      std::vector<BYTE> bytes(event.bytes, event.bytes + event.byteCount);
      unit->MidiInLongMsg(event.byteCount, bytes.empty() ? nullptr : bytes.data());
      return true;
    }
    case TraceKind::kRefresh:
      unit->RefreshSurface(event.a, event.b);
      return true;
    default:
      return true;
  }
}

// One input and what the module did on the input's thread until that thread's next input.
struct Group {
  size_t input;  // index into the trace's events
  std::vector<size_t> outputs;
};

// kept, when given, leaves out the events it marks 0.
std::vector<Group> GroupByInput(const std::vector<TraceEvent>& events, bool (*compared)(TraceKind) = IsCompared,
                                const std::vector<char>* kept = nullptr) {
  std::vector<Group> groups;
  std::vector<long> openGroup(256, -1);  // per thread
  for (size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& event = events[i];
    if (IsInput(event.kind)) {
      openGroup[event.thread] = static_cast<long>(groups.size());
      groups.push_back({i, {}});
      continue;
    }
    if (!compared(event.kind) || (kept && !(*kept)[i])) continue;
    const long open = openGroup[event.thread];
    if (open < 0) continue;  // before any input of its thread: nothing to set it against
    groups[static_cast<size_t>(open)].outputs.push_back(i);
  }
  return groups;
}

// The line of an event without its time and thread, which differ from run to run.
std::string Essence(const TraceEvent& event) {
  const std::string line = FormatTraceEvent(event, event.time);
  std::istringstream tokens(line);
  std::string time, sequence, thread, rest;
  tokens >> time >> sequence >> thread;
  std::getline(tokens, rest);
  return rest.empty() ? rest : rest.substr(1);
}

std::string Listed(const TraceFile& trace, size_t index) {
  return "line " + std::to_string(trace.lines.empty() ? 0 : trace.lines[index]) + ": " +
         FormatTraceEvent(trace.events[index], trace.events.empty() ? 0 : trace.events.front().time);
}

void PrintOverlapCount(size_t overlapping, size_t threads, size_t lateWaits) {
  if (threads < 2) return;
  std::printf("note: played on %zu threads, one for each recorded host thread; %zu inputs overlapped another thread's\n",
              threads, overlapping);
  if (lateWaits > 0)
    std::printf("note: %zu waits for the recorded order gave up (the module held what another thread needed)\n",
                lateWaits);
}

void PrintDivergence(const TraceFile& trace, size_t at, size_t input, const std::string& traceSays,
                     const std::string& moduleDid) {
  std::printf("divergence at event %llu, after input %s\n", static_cast<unsigned long long>(trace.events[at].sequence),
              Listed(trace, input).c_str());
  std::printf("  trace:  %s\n  module: %s\n  the ten events before:\n", traceSays.c_str(), moduleDid.c_str());
  for (size_t b = at > kEventsBefore ? at - kEventsBefore : 0; b < at; ++b)
    std::printf("    %s\n", Listed(trace, b).c_str());
}

struct Options {
  std::string trace;
  std::string module;
  bool surface = false;
  bool all = false;
  bool haveAt = false;
  uint64_t at = 0;
  // A MIDI-level trace: the module's output as the host received it rather than its own trace
  // (always so on Windows, where the replay cannot point the module's trace elsewhere).
  bool outputAtHost = false;
};

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s TRACE [--module FILE] [--surface [--at SEQ]] [--all] [--output-at-host]\n", program);
  return 2;
}

size_t UnitCount(const TraceFile& trace) {
  size_t unitCount = 1;
  for (const TraceEvent& event : trace.events)
    if (event.unit != CFlightRecorder::kNoUnit && event.unit < 16) unitCount = std::max<size_t>(unitCount, event.unit + 1u);
  return unitCount;
}

// A trace that records when its host made and let go of each unit (a full trace of this module).
bool TracesUnitLifetimes(const TraceFile& trace) {
  for (const TraceEvent& event : trace.events)
    if (event.kind == TraceKind::kCreate || event.kind == TraceKind::kRelease) return true;
  return false;
}

// The module's units as the trace's host had them.
// - A trace that records their making and letting go: each made and let go where the trace says,
//   on the thread that did it; those that stood before the trace begins are made first.
// - Otherwise units the trace connects at its start are made together first, as a host makes a
//   project's surfaces before connecting them; a unit connected later, or again after a
//   Disconnect, is made just then, as a host makes a surface the user adds (the module hands out
//   refresh cookies in the order its objects are made).
// Any thread.
class UnitTable {
 public:
  UnitTable(GetClassObjectFn getClassObject, const TraceFile& trace)
      : getClassObject_(getClassObject),
        lifetimes_(TracesUnitLifetimes(trace)),
        units_(UnitCount(trace)),
        disconnected_(units_.size(), false),
        connected_(units_.size()) {
    early_.assign(units_.size(), false);
    if (lifetimes_) {
      // Places used before anything made them: units that stood when the trace began.
      size_t standing = 0, early = 0;
      for (const TraceEvent& event : trace.events) {
        if (!IsInput(event.kind) || event.unit >= units_.size()) continue;
        const size_t before = event.kind == TraceKind::kCreate ? event.unit : event.unit + 1u;
        if (standing < before) early += before - standing, standing = before;
        if (event.kind == TraceKind::kCreate) ++standing;
        if (event.kind == TraceKind::kRelease) --standing;
      }
      for (size_t u = 0; u < early && u < units_.size(); ++u) early_[u] = true;
      return;
    }
    // The units first seen connecting, or seen at all, before the first input that is not a Connect.
    std::vector<bool> seen(units_.size(), false);
    bool opening = true;
    for (const TraceEvent& event : trace.events) {
      // A host may give a unit its settings before it connects it.
      if (!IsInput(event.kind)) continue;
      const bool begins = event.kind == TraceKind::kConnect || event.kind == TraceKind::kLoadStart;
      opening = opening && begins;
      if (event.unit >= units_.size() || seen[event.unit]) continue;
      seen[event.unit] = true;
      early_[event.unit] = opening || !begins;
    }
  }
  size_t Count() const { return units_.size(); }
  bool Early(size_t u) const { return early_[u]; }
  bool CreateEarly() {
    for (size_t u = 0; u < units_.size(); ++u)
      if (early_[u] && !Make(u, u != 0)) return false;
    return true;
  }
  // The unit an input goes to (null: none, or the input made or let go of it). The module is
  // never called with the table's lock held: it calls back (UnitOf).
  ComPtr<IControlSurface> For(const TraceEvent& event) {
    const size_t u = event.unit;
    if (lifetimes_) {
      if (event.kind == TraceKind::kCreate) {
        Make(u, event.a != 0);
        return nullptr;
      }
      if (event.kind == TraceKind::kRelease) {
        ComPtr<IControlSurface> gone;
        {
          std::lock_guard<std::mutex> guard(lock_);
          gone.Swap(units_[u]);
          MoveUpFrom(units_, u);
          for (size_t v = u; v < units_.size(); ++v) {
            senders_[v].store(v + 1 < units_.size() ? senders_[v + 1].load() : nullptr);
            connected_[v].store(v + 1 < units_.size() && connected_[v + 1].load());
          }
        }
        return nullptr;  // `gone` goes here, on the thread that let it go in the trace
      }
      return Get(u);
    }
    // A Connect (or Load) of a unit not made yet, or disconnected, makes it anew.
    ComPtr<IControlSurface> old;
    {
      std::lock_guard<std::mutex> guard(lock_);
      const bool begins = event.kind == TraceKind::kConnect || event.kind == TraceKind::kLoadStart;
      if (!begins || (units_[u] && !disconnected_[u])) {
        if (event.kind == TraceKind::kDisconnect) disconnected_[u] = true;
        return units_[u];
      }
      old.Swap(units_[u]);
      disconnected_[u] = false;
      senders_[u].store(nullptr);
    }
    old.Reset();
    return Make(u, u != 0) ? Get(u) : nullptr;
  }
  ComPtr<IControlSurface> Get(size_t u) {
    std::lock_guard<std::mutex> guard(lock_);
    return units_[u];
  }
  // Whether the unit at place u is connected, as the replay has played it.
  std::atomic<bool>& Connected(size_t u) { return connected_[u]; }
  // Any thread, also inside the module's calls: no lock.
  uint8_t UnitOf(IUnknown* sender) const {
    for (size_t u = 0; u < units_.size(); ++u)
      if (senders_[u].load() == sender) return static_cast<uint8_t>(u);
    return CFlightRecorder::kNoUnit;
  }
  // Disconnects the units still connected, and lets every unit go.
  void ReleaseAll() {
    for (size_t u = 0; u < units_.size(); ++u)
      if (connected_[u].exchange(false))
        if (const ComPtr<IControlSurface> unit = Get(u)) unit->Disconnect();
    std::vector<ComPtr<IControlSurface>> released(units_.size());
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (size_t u = 0; u < units_.size(); ++u) {
        released[u].Swap(units_[u]);
        senders_[u].store(nullptr);
      }
    }
  }

 private:
  bool Make(size_t u, bool expansion) {
    ComPtr<IClassFactory> factory;
    ComPtr<IControlSurface> unit;
    const CLSID& clsid = expansion ? CLSID_ControlSurfaceBank : CLSID_ControlSurface;
    if (FAILED(getClassObject_(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())) ||
        FAILED(factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid()))) {
      std::fprintf(stderr, "the module could not create unit %zu\n", u);
      return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    senders_[u].store(static_cast<IUnknown*>(unit.Get()));
    units_[u] = std::move(unit);
    connected_[u] = false;
    return true;
  }

  const GetClassObjectFn getClassObject_;
  const bool lifetimes_;
  std::vector<bool> early_;
  std::mutex lock_;  // guards units_ and disconnected_
  std::vector<ComPtr<IControlSurface>> units_;
  std::vector<bool> disconnected_;
  std::vector<std::atomic<bool>> connected_;
  std::atomic<IUnknown*> senders_[16] = {};
};

// ---- The MIDI level: the simulated host, and the module's own trace read back ----

// The module's MIDI output as the replay's host received it, after the inputs the replay gave,
// each on the recorded thread it played (the module's own threads as 0): a record of the run
// for a module whose own trace the replay cannot ask for.
class SeamLog {
 public:
  size_t Add(TraceEvent event) {
    std::lock_guard<std::mutex> guard(lock_);
    event.sequence = events_.size();
    events_.push_back(event);
    return events_.size() - 1;
  }
  // An input the replay did not give after all.
  void Forget(size_t at) {
    std::lock_guard<std::mutex> guard(lock_);
    events_[at].kind = TraceKind::kNone;
  }
  void AddOutput(uint8_t unit, DWORD message, const BYTE* bytes, DWORD length) {
    TraceEvent event;
    event.kind = bytes ? TraceKind::kMidiOutLong : TraceKind::kMidiOutShort;
    event.thread = tPlaying;
    event.unit = unit;
    event.a = bytes ? 0 : message;
    if (bytes) {
      event.length = length;
      event.byteCount = std::min<uint32_t>(length, TraceEvent::kMaxBytes);
      event.cut = event.byteCount < length;
      std::memcpy(event.bytes, bytes, event.byteCount);
    }
    Add(event);
  }
  TraceFile Take() {
    std::lock_guard<std::mutex> guard(lock_);
    TraceFile file;
    file.events = std::move(events_);
    return file;
  }

 private:
  std::mutex lock_;
  std::vector<TraceEvent> events_;
};

struct Replayed {
  // Inputs of the replay's own that the trace does not have: connects before it begins.
  size_t addedInputs = 0;
  std::vector<char> played;  // per event of the trace: an input the module was given
  std::vector<std::string> surfaces;
  std::vector<std::string> notes;
  size_t threads = 0;
  size_t lateWaits = 0;
};

// A Load the trace has from its start (a trace of an older module has only its end).
bool StartedInTrace(const TraceFile& trace, size_t load) {
  for (size_t i = load; i-- > 0;) {
    const TraceEvent& event = trace.events[i];
    if (event.thread != trace.events[load].thread || !IsInput(event.kind)) continue;
    return event.kind == TraceKind::kLoadStart && event.unit == trace.events[load].unit;
  }
  return false;
}

// Plays the recorded input; false (with a message) when the module cannot be run.
bool Play(const Options& options, const TraceFile& trace, Replayed* replayed, SeamLog* seam) {
  DynamicLibrary module(options.module);
  if (!module.IsLoaded()) {
    std::fprintf(stderr, "cannot load %s: %s\n", options.module.c_str(), module.Error().c_str());
    return false;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(module.Symbol("DllGetClassObject"));
  if (!getClassObject) {
    std::fprintf(stderr, "%s lacks the COM entry points\n", options.module.c_str());
    return false;
  }
  const auto& counts = trace.header.host;
  SimHost host(ProjectLayout{counts.strips[0], counts.strips[1], counts.strips[2], counts.strips[4]});
  replayed->played.assign(trace.events.size(), 0);
  {
    UnitTable units(getClassObject, trace);
    const size_t unitCount = units.Count();
    if (!units.CreateEarly()) return false;
    // A trace whose ring had wrapped starts after its Connect: the units connect first.
    for (size_t u = 0; u < unitCount; ++u) {
      if (!units.Early(u)) continue;
      bool seenConnect = false;
      for (const TraceEvent& event : trace.events) {
        if (event.unit != u || !IsInput(event.kind) || event.kind == TraceKind::kLoadStart) continue;
        seenConnect = event.kind == TraceKind::kConnect;
        break;
      }
      if (!seenConnect) {
        units.Get(u)->Connect(host.Unknown(), nullptr);
        units.Connected(u) = true;
        ++replayed->addedInputs;
        replayed->notes.push_back("unit " + std::to_string(u) + " was connected before the trace begins");
      }
    }
    // Each thread's output keeps to the trace's order against the other threads.
    Sequencer sequencer(trace.events, ThroughHost(trace, IsOutput));
    host.SetCallHook([&](HostMethod method) {
      if (tPlaying == 0 || (method != HostMethod::MidiOutShortMsg && method != HostMethod::MidiOutLongMsg)) return;
      const size_t next = sequencer.Next(tPlaying);
      if (next == kNone) return;
      sequencer.WaitFor(tPlaying, next);
      sequencer.Pass(tPlaying);
    });
    if (seam)
      host.SetOutputHook([&](IUnknown* sender, DWORD message, const BYTE* bytes, DWORD length) {
        seam->AddOutput(units.UnitOf(sender), message, bytes, length);
      });
    ReplayThreads threads(sequencer.Threads(), [&](size_t i) {
      const TraceEvent& event = trace.events[i];
      sequencer.Start(event.thread, i);
      const size_t logged = seam ? seam->Add(event) : 0;
      const ComPtr<IControlSurface> unit = units.For(event);
      replayed->played[i] = unit ? PlayInput(unit.Get(), trace, i, host.Unknown(), &units.Connected(event.unit))
                                 : event.kind == TraceKind::kCreate || event.kind == TraceKind::kRelease;
      if (seam && !replayed->played[i]) seam->Forget(logged);
      sequencer.Finish(event.thread);
    });
    Drive(trace, sequencer, threads, options.haveAt, options.at,
          [&](const TraceEvent& event) { return event.unit < unitCount; });
    replayed->threads = sequencer.Threads().size();
    replayed->lateWaits = sequencer.LateWaits();
    for (size_t i = 0; i < trace.events.size(); ++i) {
      const TraceEvent& event = trace.events[i];
      if (event.kind == TraceKind::kLoad && !StartedInTrace(trace, i))
        replayed->notes.push_back(Listed(trace, i) + ": the trace keeps no settings data, not played");
      else if (event.kind == TraceKind::kLoadStart && i < replayed->played.size() && !replayed->played[i] &&
               event.unit < unitCount)
        replayed->notes.push_back(Listed(trace, i) + ": the trace keeps only part of what it read, not played");
      else if (event.kind == TraceKind::kMidiInLong && event.cut)
        replayed->notes.push_back(Listed(trace, i) + ": cut in the trace, not played");
    }
    if (options.surface) {
      for (size_t u = 0; u < unitCount; ++u)
        replayed->surfaces.push_back((u == 0 ? "main unit\n" : "expansion unit " + std::to_string(u) + "\n") +
                                     (units.Get(u) ? host.Surface(units.Get(u).Get()).Render() : std::string()));
    }
    // Its own trace is saved at Disconnect.
    units.ReleaseAll();
    // No call is in flight once the units are gone.
    host.SetCallHook(nullptr);
    host.SetOutputHook(nullptr);
  }
  WaitUntilUnloadable(module);
  return true;
}

// The module's own trace of the replay: of the files it wrote, the one that goes furthest.
bool ReadOwnTrace(const std::string& folder, TraceFile* own, std::string* problem) {
  bool found = false;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string text;
    TraceFile candidate;
    TraceError parseError;
    if (!ReadFile(entry.path().string(), &text) || !ParseTrace(text, &candidate, &parseError)) continue;
    const uint64_t reach = candidate.events.empty() ? 0 : candidate.events.back().sequence + 1;
    const uint64_t best = !found || own->events.empty() ? 0 : own->events.back().sequence + 1;
    if (!found || reach > best) *own = std::move(candidate);
    found = true;
  }
  if (!found) *problem = "the module wrote no trace of the replay (a build without the recorder?)";
  return found;
}

// Each thread of the trace's inputs, by the essence of each, in their order.
std::map<uint8_t, std::vector<std::string>> InputsByThread(const TraceFile& trace, const std::vector<char>* played) {
  std::map<uint8_t, std::vector<std::string>> inputs;
  for (size_t i = 0; i < trace.events.size(); ++i)
    if (IsInput(trace.events[i].kind) && (!played || (*played)[i]))
      inputs[trace.events[i].thread].push_back(Essence(trace.events[i]));
  return inputs;
}

// Sets the module's output of each input beside the trace's, input by input of each thread.
// With own from the host's seam only MIDI output is compared: the module's other events (its
// timer's steps, function keys, host commands) are in its own trace only.
int CompareMidiLevel(const Options& options, const TraceFile& trace, const TraceFile& own, const Replayed& replayed,
                     bool ownFromSeam) {
  bool (*const compared)(TraceKind) = ownFromSeam ? IsOutput : IsCompared;
  // The replay's thread that played each recorded thread: the one that gave the module the same
  // inputs (the replay's own connects came from a thread of their own).
  const auto recordedInputs = InputsByThread(trace, &replayed.played);
  const auto ownInputs = InputsByThread(own, nullptr);
  std::map<uint8_t, uint8_t> ownThreadOf;
  std::vector<bool> taken(256, false);
  for (const auto& [thread, inputs] : recordedInputs) {
    for (const auto& [candidate, candidateInputs] : ownInputs) {
      if (taken[candidate] || candidateInputs != inputs) continue;
      ownThreadOf[thread] = candidate;
      taken[candidate] = true;
      break;
    }
  }
  std::map<uint8_t, std::vector<const Group*>> ownGroups;
  const std::vector<Group> replayedGroups = GroupByInput(own.events, compared);
  for (const Group& group : replayedGroups) ownGroups[own.events[group.input].thread].push_back(&group);

  size_t overlapping = 0;
  const std::vector<size_t> overlaps = Overlaps(trace, &overlapping);
  std::map<uint8_t, size_t> rank;
  std::vector<std::string> notReproduced;
  size_t steps[2] = {};
  for (const TraceEvent& event : trace.events) steps[0] += event.kind == TraceKind::kTransportStep;
  for (const TraceEvent& event : own.events) steps[1] += event.kind == TraceKind::kTransportStep;

  // The host saw only the output of connected units; the module noted the rest.
  const std::vector<char> throughHost = ThroughHost(trace, IsOutput);
  for (const Group& want : GroupByInput(trace.events, compared, ownFromSeam ? &throughHost : nullptr)) {
    if (!replayed.played[want.input]) continue;
    const TraceEvent& input = trace.events[want.input];
    const auto mapped = ownThreadOf.find(input.thread);
    const size_t k = rank[input.thread]++;
    if (mapped == ownThreadOf.end() || k >= ownGroups[mapped->second].size()) {
      std::printf("divergence at event %llu (%s): the module's run has no such input\n",
                  static_cast<unsigned long long>(input.sequence), Listed(trace, want.input).c_str());
      return 1;
    }
    const Group& got = *ownGroups[mapped->second][k];
    const size_t count = std::max(want.outputs.size(), got.outputs.size());
    if (options.all) {
      std::printf("%s\n", Listed(trace, want.input).c_str());
      for (size_t o = 0; o < count; ++o)
        std::printf("  %-64s | %s\n", o < want.outputs.size() ? Essence(trace.events[want.outputs[o]]).c_str() : "",
                    o < got.outputs.size() ? Essence(own.events[got.outputs[o]]).c_str() : "");
    }
    for (size_t o = 0; o < count; ++o) {
      const std::string traceSays = o < want.outputs.size() ? Essence(trace.events[want.outputs[o]]) : "(nothing)";
      const std::string moduleDid = o < got.outputs.size() ? Essence(own.events[got.outputs[o]]) : "(nothing)";
      if (traceSays == moduleDid) continue;
      if (overlaps[want.input] != kNone) {
        notReproduced.push_back(Listed(trace, want.input) + " and " + Listed(trace, overlaps[want.input]) +
                                " overlapped on two threads");
        break;
      }
      PrintDivergence(trace, o < want.outputs.size() ? want.outputs[o] : want.input, want.input, traceSays, moduleDid);
      return 1;
    }
  }
  PrintOverlapCount(overlapping, replayed.threads, replayed.lateWaits);
  for (const std::string& overlap : notReproduced) std::printf("not reproduced exactly: %s\n", overlap.c_str());
  if (!ownFromSeam && steps[0] != steps[1])
    std::printf("note: the transport's timer stepped %zu times in the trace and %zu in the replay\n", steps[0], steps[1]);
  std::printf("identical\n");
  return 0;
}

// ---- The full level: a host that answers from the trace ----

// A call as the comparison sees it: a host call by its method and arguments, MIDI by unit and bytes.
std::string CallKey(const TraceEvent& event) {
  if (event.kind == TraceKind::kClock) return "clock";
  if (event.kind == TraceKind::kHostCall) {
    HostCall call;
    if (!UnpackHostCall(event, &call)) return "?";
    const std::string text = FormatHostCall(call);
    return "host-call " + text.substr(0, text.find(" r="));
  }
  TraceEvent plain = event;
  plain.d = 0;
  std::string key = Essence(plain);
  const size_t result = key.find(" r=00000000");
  if (result != std::string::npos) key.erase(result, 11);
  return key;
}

class TraceHost final : public IHostMidiOut,
                        public IHostMixer,
                        public IHostTransport,
                        public IHostCommands,
                        public IHostKeyboard,
                        public IHostRefresh,
                        public IKX4410ReplayClock {
 public:
  TraceHost(const TraceFile& trace, const std::vector<char>& seams, Sequencer& sequencer)
      : trace_(trace), sequencer_(sequencer), keys_(trace.events.size()) {
    std::vector<bool> hasInputs(256, false);
    for (const TraceEvent& event : trace.events)
      if (IsInput(event.kind)) hasInputs[event.thread] = true;
    for (size_t i = 0; i < trace.events.size(); ++i) {
      if (!seams[i]) continue;
      hasClock_ = hasClock_ || trace.events[i].kind == TraceKind::kClock;
      keys_[i] = CallKey(trace.events[i]);
      if (!hasInputs[trace.events[i].thread]) foreign_[keys_[i]].push_back(i);
    }
  }

  void SetUnits(UnitTable* units) { units_ = units; }
  VirtualSurface& Surface(size_t unit) { return surfaces_[unit]; }

  // Thread t of the trace plays trace.events[index]; its calls are matched until its next input.
  void BeginInput(uint8_t t, size_t index) {
    Stretch& stretch = stretches_[t];
    stretch.input = index;
    stretch.boundary = trace_.events.size();
    for (size_t j = index + 1; j < trace_.events.size(); ++j)
      if (trace_.events[j].thread == t && IsInput(trace_.events[j].kind)) {
        stretch.boundary = j;
        break;
      }
    sequencer_.Start(t, index);
  }
  // An input the replay could not play: what its thread did until its next input is passed over.
  void NotPlayed(uint8_t t) {
    for (size_t next = sequencer_.Next(t); next != kNone && next < stretches_[t].boundary; next = sequencer_.Next(t))
      sequencer_.Pass(t);
    std::lock_guard<std::mutex> guard(lock_);
    notPlayed_.push_back(stretches_[t].input);
  }
  std::vector<size_t> NotPlayedInputs() {
    std::lock_guard<std::mutex> guard(lock_);
    std::sort(notPlayed_.begin(), notPlayed_.end());
    return notPlayed_;
  }
  // A call of the trace's the module did not make is a divergence.
  void EndInput(uint8_t t) {
    const Stretch& stretch = stretches_[t];
    const size_t next = sequencer_.Next(t);
    if (next != kNone && next < stretch.boundary) Diverge(t, next, keys_[next], "(nothing)");
    sequencer_.Finish(t);
  }
  bool Diverged() {
    std::lock_guard<std::mutex> guard(lock_);
    return diverged_;
  }
  size_t DivergedAt() const { return divergedAt_; }
  const std::string& TraceSays() const { return traceSays_; }
  const std::string& ModuleDid() const { return moduleDid_; }
  size_t ForeignCalls() const { return foreignCalls_; }
  size_t DivergedInput() const { return divergedInput_; }

  // IUnknown: one object for every interface; it belongs to the replay, not to its references.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IHostMidiOut)) *object = static_cast<IHostMidiOut*>(this);
    if (SameGuid(iid, IID_IHostMixer)) *object = static_cast<IHostMixer*>(this);
    if (SameGuid(iid, IID_IHostTransport)) *object = static_cast<IHostTransport*>(this);
    if (SameGuid(iid, IID_IHostCommands)) *object = static_cast<IHostCommands*>(this);
    if (SameGuid(iid, IID_IHostKeyboard)) *object = static_cast<IHostKeyboard*>(this);
    if (SameGuid(iid, IID_IHostRefresh)) *object = static_cast<IHostRefresh*>(this);
    // The module's pacing keeps the trace's time, when the trace has it.
    if (SameGuid(iid, IID_IKX4410ReplayClock) && hasClock_) *object = static_cast<IKX4410ReplayClock*>(this);
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE MidiOutShortMsg(IUnknown* sender, DWORD message) override {
    TraceEvent event;
    event.kind = TraceKind::kMidiOutShort;
    event.unit = UnitOf(sender);
    event.a = message;
    if (event.unit < 16) surfaces_[event.unit].OnShort(message);
    const TraceEvent* answer = Answer(event);
    return answer ? static_cast<HRESULT>(answer->d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE MidiOutLongMsg(IUnknown* sender, DWORD length, const BYTE* bytes) override {
    TraceEvent event;
    event.kind = TraceKind::kMidiOutLong;
    event.unit = UnitOf(sender);
    event.length = length;
    event.byteCount = bytes ? std::min<uint32_t>(length, TraceEvent::kMaxBytes) : 0;
    event.cut = event.byteCount < length;
    if (event.byteCount) std::memcpy(event.bytes, bytes, event.byteCount);
    if (bytes && event.unit < 16) surfaces_[event.unit].OnLong(bytes, length);
    const TraceEvent* answer = Answer(event);
    return answer ? static_cast<HRESULT>(answer->d) : S_OK;
  }

  HRESULT STDMETHODCALLTYPE NowNanoseconds(uint64_t* now) override {
    TraceEvent event;
    event.kind = TraceKind::kClock;
    event.unit = CFlightRecorder::kNoUnit;
    const TraceEvent* answer = Answer(event);
    if (!answer) return E_FAIL;
    *now = answer->a | uint64_t(answer->b) << 32;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD kind, DWORD* count) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetStripCount, {kind}}, &answer);
    if (count) *count = answer.number;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetStripName(DWORD kind, DWORD strip, LPSTR name, DWORD* length) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetStripName, {kind, strip, length ? *length : 0}}, &answer);
    GiveText(answer, name, length);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParamName(DWORD kind, DWORD strip, DWORD type, DWORD number, LPSTR name,
                                         DWORD* length) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetParamName, {kind, strip, type, number, length ? *length : 0}}, &answer);
    GiveText(answer, name, length);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float value,
                                     DWORD touchMode) override {
    HostCall answer;
    return Call({HostCallMethod::kSetParam, {kind, strip, type, number, Bits(value), touchMode}}, &answer);
  }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float* value) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetParam, {kind, strip, type, number}}, &answer);
    if (value) std::memcpy(value, &answer.number, sizeof *value);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD kind, DWORD strip, DWORD type, DWORD number, float value, LPSTR text,
                                         DWORD* length) override {
    HostCall answer;
    const HRESULT hr =
        Call({HostCallMethod::kGetParamText, {kind, strip, type, number, Bits(value), length ? *length : 0}}, &answer);
    GiveText(answer, text, length);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE TouchParam(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override {
    HostCall answer;
    return Call({HostCallMethod::kTouchParam, {kind, strip, type, number, static_cast<uint32_t>(flag)}}, &answer);
  }
  HRESULT STDMETHODCALLTYPE SetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override {
    HostCall answer;
    return Call({HostCallMethod::kSetArm, {kind, strip, type, number, static_cast<uint32_t>(flag)}}, &answer);
  }
  HRESULT STDMETHODCALLTYPE GetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL* flag) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetArm, {kind, strip, type, number}}, &answer);
    if (flag) *flag = static_cast<BOOL>(answer.number);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetTransportState(DWORD state, BOOL flag) override {
    HostCall answer;
    return Call({HostCallMethod::kSetTransportState, {state, static_cast<uint32_t>(flag)}}, &answer);
  }
  HRESULT STDMETHODCALLTYPE GetTransportState(DWORD state, BOOL* flag) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetTransportState, {state}}, &answer);
    if (flag) *flag = static_cast<BOOL>(answer.number);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetTime(DWORD which, HostTimeRecord* time) override {
    HostCall call{HostCallMethod::kSetTime, {which}};
    if (time) call.time = *time;
    HostCall answer;
    return Call(call, &answer);
  }
  HRESULT STDMETHODCALLTYPE GetTime(DWORD which, HostTimeRecord* time) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetTime, {which, time ? time->format : 0}}, &answer);
    if (time) *time = answer.time;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetCommandCount, {}}, &answer);
    if (count) *count = answer.number;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD index, DWORD* commandId, LPSTR name, DWORD* length) override {
    HostCall answer;
    const HRESULT hr = Call({HostCallMethod::kGetCommandInfo, {index, length ? *length : 0}}, &answer);
    if (commandId) *commandId = answer.number;
    GiveText(answer, name, length);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD commandId) override {
    HostCall answer;
    return Call({HostCallMethod::kDoCommand, {commandId}}, &answer);
  }
  HRESULT STDMETHODCALLTYPE SendKey(DWORD virtualKey, DWORD action) override {
    HostCall answer;
    return Call({HostCallMethod::kSendKey, {virtualKey, action}}, &answer);
  }
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD value) override {
    HostCall answer;
    return Call({HostCallMethod::kKeyboardCommand, {value}}, &answer);
  }
  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override {
    HostCall answer;
    return Call({HostCallMethod::kRequestRefresh, {cookie}}, &answer);
  }
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD reserved) override {
    HostCall answer;
    return Call({HostCallMethod::kRequestFullRefresh, {reserved}}, &answer);
  }


 private:
  struct Stretch {
    size_t input = 0;
    size_t boundary = 0;
  };
  static uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  uint8_t UnitOf(IUnknown* sender) const { return units_ ? units_->UnitOf(sender) : CFlightRecorder::kNoUnit; }
  static void GiveText(const HostCall& answer, LPSTR text, DWORD* length) {
    const DWORD size = length ? *length : 0;
    if (text && size > 0) {
      const size_t copied = std::min<size_t>(answer.text.size(), size - 1);
      std::memcpy(text, answer.text.data(), copied);
      text[copied] = '\0';
    }
    if (length) *length = answer.length;
  }
  HRESULT Call(const HostCall& call, HostCall* answer) {
    TraceEvent event;
    event.kind = TraceKind::kHostCall;
    event.a = static_cast<uint32_t>(call.method);
    event.byteCount = event.length = PackHostCall(call, event.bytes, TraceEvent::kMaxBytes);
    const TraceEvent* recorded = Answer(event);
    if (!recorded || !UnpackHostCall(*recorded, answer)) {
      *answer = HostCall{};
      return recorded ? static_cast<HRESULT>(recorded->d) : S_OK;
    }
    return static_cast<HRESULT>(answer->result);
  }
  // The trace's event that answers this call, or null (the run has diverged, or no thread of the
  // trace made it). A thread playing the trace gets its thread's next call, once the other
  // threads have made theirs that came before it.
  const TraceEvent* Answer(const TraceEvent& call) {
    const std::string key = CallKey(call);
    const uint8_t t = tPlaying;
    if (t == 0) return Foreign(key);
    if (Diverged()) return nullptr;
    const Stretch& stretch = stretches_[t];
    const size_t next = sequencer_.Next(t);
    if (next == kNone || next >= stretch.boundary) {
      Diverge(t, stretch.boundary < trace_.events.size() ? stretch.boundary : stretch.input,
              "(nothing before its next input)", key);
      return nullptr;
    }
    if (keys_[next] != key) {
      Diverge(t, next, keys_[next], key);
      return nullptr;
    }
    sequencer_.WaitFor(t, next);
    sequencer_.Pass(t);
    return &trace_.events[next];
  }
  // A call from another thread of the module (its timer): the trace's threads without input.
  const TraceEvent* Foreign(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock_);
    ++foreignCalls_;
    auto found = foreign_.find(key);
    if (found == foreign_.end() || found->second.empty()) return nullptr;
    std::deque<size_t>& left = found->second;
    const TraceEvent* answer = &trace_.events[left.front()];
    if (left.size() > 1) left.pop_front();  // the last answers any further call
    return answer;
  }
  void Diverge(uint8_t t, size_t at, const std::string& traceSays, const std::string& moduleDid) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (diverged_) return;
      diverged_ = true;
      divergedAt_ = at;
      divergedInput_ = stretches_[t].input;
      traceSays_ = traceSays;
      moduleDid_ = moduleDid;
    }
    sequencer_.Stop();
  }

  const TraceFile& trace_;
  Sequencer& sequencer_;
  std::vector<std::string> keys_;  // of each event through the host
  bool hasClock_ = false;
  UnitTable* units_ = nullptr;
  VirtualSurface surfaces_[16];
  // Each written and read by the replay's thread of that recorded thread only.
  Stretch stretches_[256];
  // Guards everything below: the module's timer thread calls too.
  std::mutex lock_;
  std::map<std::string, std::deque<size_t>> foreign_;
  std::vector<size_t> notPlayed_;
  bool diverged_ = false;
  size_t divergedAt_ = 0;
  size_t divergedInput_ = 0;
  std::string traceSays_;
  std::string moduleDid_;
  size_t foreignCalls_ = 0;
};

int ReplayFull(const Options& options, const TraceFile& trace) {
  DynamicLibrary module(options.module);
  auto getClassObject = module.IsLoaded() ? reinterpret_cast<GetClassObjectFn>(module.Symbol("DllGetClassObject")) : nullptr;
  if (!getClassObject) {
    std::fprintf(stderr, "cannot load %s: %s\n", options.module.c_str(), module.Error().c_str());
    return 2;
  }
  if (trace.firstSequence != 0)
    std::printf("note: the ring had dropped %llu events before this trace: the module starts without them\n",
                static_cast<unsigned long long>(trace.firstSequence));
  const std::vector<char> seams = ThroughHost(trace, IsSeam);
  Sequencer sequencer(trace.events, seams);
  TraceHost host(trace, seams, sequencer);
  int exitCode = 0;
  {
    UnitTable units(getClassObject, trace);
    const size_t unitCount = units.Count();
    if (!units.CreateEarly()) return 2;
    host.SetUnits(&units);
    IUnknown* hostObject = static_cast<IHostMidiOut*>(&host);
    {
      ReplayThreads threads(sequencer.Threads(), [&](size_t i) {
        const TraceEvent& event = trace.events[i];
        host.BeginInput(event.thread, i);
        const ComPtr<IControlSurface> unit = host.Diverged() ? nullptr : units.For(event);
        if (unit && !PlayInput(unit.Get(), trace, i, hostObject, &units.Connected(event.unit)))
          host.NotPlayed(event.thread);
        host.EndInput(event.thread);
      });
      Drive(trace, sequencer, threads, options.haveAt, options.at,
            [&](const TraceEvent& event) { return event.unit < unitCount; });
    }
    size_t overlapping = 0;
    const std::vector<size_t> overlaps = Overlaps(trace, &overlapping);
    for (size_t input : host.NotPlayedInputs())
      std::printf("note: %s: %s, not played\n", Listed(trace, input).c_str(),
                  trace.events[input].kind == TraceKind::kLoadStart ? "the trace keeps only part of what it read"
                                                                     : "cut in the trace");
    if (options.surface) {
      for (size_t u = 0; u < unitCount; ++u)
        std::printf("%s%s", u == 0 ? "main unit\n" : ("expansion unit " + std::to_string(u) + "\n").c_str(),
                    host.Surface(u).Render().c_str());
    } else if (host.Diverged()) {
      PrintOverlapCount(overlapping, sequencer.Threads().size(), sequencer.LateWaits());
      const size_t overlap = overlaps[host.DivergedInput()];
      if (overlap != kNone) {
        std::printf("not reproduced exactly: %s and %s overlapped on two threads\n",
                    Listed(trace, host.DivergedInput()).c_str(), Listed(trace, overlap).c_str());
        std::printf("  at event %llu, trace: %s\n  module: %s\n",
                    static_cast<unsigned long long>(trace.events[host.DivergedAt()].sequence),
                    host.TraceSays().c_str(), host.ModuleDid().c_str());
      } else {
        PrintDivergence(trace, host.DivergedAt(), host.DivergedInput(), host.TraceSays(), host.ModuleDid());
        exitCode = 1;
      }
    } else {
      PrintOverlapCount(overlapping, sequencer.Threads().size(), sequencer.LateWaits());
      if (host.ForeignCalls() > 0)
        std::printf("note: %zu calls of the module's timer were answered from the trace's timer\n", host.ForeignCalls());
      std::printf("identical\n");
    }
    units.ReleaseAll();
  }
  WaitUntilUnloadable(module);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--module" && i + 1 < argc) {
      options.module = argv[++i];
    } else if (argument == "--surface") {
      options.surface = true;
    } else if (argument == "--all") {
      options.all = true;
    } else if (argument == "--output-at-host") {
      options.outputAtHost = true;
    } else if (argument == "--at" && i + 1 < argc) {
      char* end = nullptr;
      options.at = std::strtoull(argv[++i], &end, 10);
      if (!end || *end) return Usage(argv[0]);
      options.haveAt = true;
    } else if (options.trace.empty() && argument.rfind("--", 0) != 0) {
      options.trace = argument;
    } else {
      return Usage(argv[0]);
    }
  }
  if (options.trace.empty() || (options.haveAt && !options.surface)) return Usage(argv[0]);
  if (options.module.empty()) options.module = ExecutableDirectory() + KX_MODULE_FILE;

  std::string text;
  if (!ReadFile(options.trace, &text)) {
    std::fprintf(stderr, "%s: cannot be read\n", options.trace.c_str());
    return 2;
  }
  TraceFile trace;
  TraceError error;
  if (!ParseTrace(text, &trace, &error)) {
    std::fprintf(stderr, "%s:%zu: %s\n", options.trace.c_str(), error.line, error.message.c_str());
    return 2;
  }
  std::printf("trace of module %s (%s), saved at %s on %s, %zu events\n", trace.header.module.c_str(),
              trace.header.build.c_str(), trace.header.reason.c_str(), trace.header.date.c_str(), trace.events.size());

  // The module under test records its own run into a folder of ours (and, as the recording
  // module did with a folder, asks the host for its counts at Connect).
  const fs::path folder = fs::temp_directory_path() / ("kx4410-replay-" + std::to_string(SystemMonotonicNanoseconds()));
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) {
    std::fprintf(stderr, "cannot make %s\n", folder.string().c_str());
    return 2;
  }
#if defined(_WIN32)
  // Windows keeps the module's settings in the user's registry, which the replay leaves alone:
  // the module's output is taken at the host, and its pacing is the user's.
  const bool ownFromSeam = true;
  const uint32_t modulePacing = ReadUserSettings().wireBytesPerSecond;
  if (trace.header.level < 2 && modulePacing != trace.header.wireBytesPerSecond)
    std::printf("note: the module here paces its output to %u bytes a second (the user's setting), the recording to %u: "
                "a display line held at another moment shows as a divergence\n",
                static_cast<unsigned>(modulePacing), static_cast<unsigned>(trace.header.wireBytesPerSecond));
#else
  const bool ownFromSeam = options.outputAtHost;
  setenv("KX4410_TRACE_FOLDER", folder.string().c_str(), 1);
  setenv("KX4410_TRACE_LEVEL", "1", 1);
  // The module paces its display lines as the recorded one did.
  setenv("KX4410_WIRE_BYTES_PER_SECOND", std::to_string(trace.header.wireBytesPerSecond).c_str(), 1);
#endif
  bool timed = false;
  for (const TraceEvent& event : trace.events) timed = timed || event.kind == TraceKind::kClock;
  if (trace.header.wireBytesPerSecond != 0 && !timed)
    std::printf("note: recorded with the output paced to %u bytes a second; a display line held at another moment than "
                "in the recording shows as a divergence\n",
                static_cast<unsigned>(trace.header.wireBytesPerSecond));

  // A full trace has the host's answers: the replay is that host.
  if (trace.header.level >= 2) {
    const int full = ReplayFull(options, trace);
    fs::remove_all(folder, made);
    return full;
  }

  Replayed replayed;
  SeamLog seam;
  const bool played = Play(options, trace, &replayed, ownFromSeam ? &seam : nullptr);
  TraceFile own;
  std::string problem;
  bool haveOwn = false;
  if (played && ownFromSeam) {
    own = seam.Take();
    haveOwn = true;
  } else if (played) {
    haveOwn = ReadOwnTrace(folder.string(), &own, &problem);
  }
  fs::remove_all(folder, made);
  if (!played) return 2;
  for (const std::string& note : replayed.notes) std::printf("note: %s\n", note.c_str());
  for (const std::string& surface : replayed.surfaces) std::printf("%s", surface.c_str());
  if (options.surface) return 0;
  if (!haveOwn) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }

  return CompareMidiLevel(options, trace, own, replayed, ownFromSeam);
}
