// kx4410_replay TRACE [--module FILE] [--surface [--at SEQ]] [--all]
//
// Plays a trace the module saved against a build of the module (by default the one beside this
// program), on the simulated host set up as the trace's header says: the units are created,
// connected and fed the recorded input and refreshes in sequence order. The module records its
// own run; its output after each input is set beside the trace's. Exit 0 when they agree
// (`identical`), 1 at the first divergence (named with the ten events before it), 2 for a trace
// that cannot be read or a module that cannot be run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/surface_interfaces.h"
#include "host/trace_text.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "platform/monotonic_clock.h"
#include "sim/sim_host.h"
#include "sim/trace_file.h"

namespace {

namespace fs = std::filesystem;
using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);

constexpr size_t kLargestTrace = size_t{1} << 30;
constexpr size_t kEventsBefore = 10;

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
         kind == TraceKind::kConnect || kind == TraceKind::kDisconnect;
}

// What the module did that the comparison looks at; the timer's steps run on the replay's own
// clock and are only counted.
bool IsCompared(TraceKind kind) {
  return kind == TraceKind::kMidiOutShort || kind == TraceKind::kMidiOutLong || kind == TraceKind::kHostCommand ||
         kind == TraceKind::kFunctionKey || kind == TraceKind::kSave || kind == TraceKind::kLoad;
}

// One input and what the module did on the input's thread until that thread's next input.
struct Group {
  size_t input;  // index into the trace's events
  std::vector<size_t> outputs;
  bool overlapped = false;  // another thread's input came before its last output
};

std::vector<Group> GroupByInput(const std::vector<TraceEvent>& events) {
  std::vector<Group> groups;
  std::vector<long> openGroup(256, -1);  // per thread
  for (size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& event = events[i];
    if (IsInput(event.kind)) {
      openGroup[event.thread] = static_cast<long>(groups.size());
      groups.push_back({i, {}, false});
      continue;
    }
    if (!IsCompared(event.kind)) continue;
    const long open = openGroup[event.thread];
    if (open < 0) continue;  // before any input of its thread: nothing to set it against
    Group& group = groups[static_cast<size_t>(open)];
    group.outputs.push_back(i);
    // An input of another thread between this group's input and this output.
    for (size_t later = static_cast<size_t>(open) + 1; later < groups.size(); ++later)
      if (events[groups[later].input].thread != event.thread) group.overlapped = true;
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

struct Options {
  std::string trace;
  std::string module;
  bool surface = false;
  bool all = false;
  bool haveAt = false;
  uint64_t at = 0;
};

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s TRACE [--module FILE] [--surface [--at SEQ]] [--all]\n", program);
  return 2;
}

// Plays the recorded input; false (with a message) when the module cannot be run.
struct Replayed {
  // Inputs of the replay's own that the trace does not have: connects before it begins.
  size_t addedInputs = 0;
  std::vector<std::string> surfaces;
  std::vector<std::string> notes;
};

bool Play(const Options& options, const TraceFile& trace, Replayed* replayed) {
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
  size_t unitCount = 1;
  for (const TraceEvent& event : trace.events)
    if (event.unit != CFlightRecorder::kNoUnit && event.unit < 16) unitCount = std::max<size_t>(unitCount, event.unit + 1u);
  {
    std::vector<ComPtr<IControlSurface>> units(unitCount);
    for (size_t u = 0; u < unitCount; ++u) {
      ComPtr<IClassFactory> factory;
      const CLSID& clsid = u == 0 ? CLSID_ControlSurface : CLSID_ControlSurfaceBank;
      if (FAILED(getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())) ||
          FAILED(factory->CreateInstance(nullptr, IID_IControlSurface, units[u].ReleaseAndGetAddressOfVoid()))) {
        std::fprintf(stderr, "the module could not create unit %zu\n", u);
        return false;
      }
    }
    std::vector<bool> connected(unitCount, false);
    // A trace whose ring had wrapped starts after its Connect: the units connect first.
    for (size_t u = 0; u < unitCount; ++u) {
      bool seenConnect = false;
      for (const TraceEvent& event : trace.events) {
        if (event.unit != u || !IsInput(event.kind)) continue;
        seenConnect = event.kind == TraceKind::kConnect;
        break;
      }
      if (!seenConnect) {
        units[u]->Connect(host.Unknown(), nullptr);
        connected[u] = true;
        ++replayed->addedInputs;
        replayed->notes.push_back("unit " + std::to_string(u) + " was connected before the trace begins");
      }
    }
    for (size_t i = 0; i < trace.events.size(); ++i) {
      const TraceEvent& event = trace.events[i];
      if (options.haveAt && event.sequence > options.at) break;
      if (event.unit >= unitCount) continue;
      IControlSurface* unit = units[event.unit].Get();
      switch (event.kind) {
        case TraceKind::kConnect:
          unit->Connect(host.Unknown(), nullptr);
          connected[event.unit] = true;
          break;
        case TraceKind::kDisconnect:
          unit->Disconnect();
          connected[event.unit] = false;
          break;
        case TraceKind::kMidiInShort:
          unit->MidiInShortMsg(event.a);
          break;
        case TraceKind::kMidiInLong:
          if (event.cut) {
            replayed->notes.push_back(Listed(trace, i) + ": cut in the trace, not played");
            break;
          }
          {
            std::vector<BYTE> bytes(event.bytes, event.bytes + event.byteCount);
            unit->MidiInLongMsg(event.byteCount, bytes.empty() ? nullptr : bytes.data());
          }
          break;
        case TraceKind::kRefresh:
          unit->RefreshSurface(event.a, event.b);
          break;
        case TraceKind::kLoad:
          replayed->notes.push_back(Listed(trace, i) + ": the trace keeps no settings data, not played");
          break;
        default:
          break;
      }
    }
    if (options.surface) {
      for (size_t u = 0; u < unitCount; ++u)
        replayed->surfaces.push_back((u == 0 ? "main unit\n" : "expansion unit " + std::to_string(u) + "\n") +
                                     host.Surface(units[u].Get()).Render());
    }
    // Its own trace is saved at Disconnect; the rest is written when the module is unloaded.
    for (size_t u = 0; u < unitCount; ++u)
      if (connected[u]) units[u]->Disconnect();
  }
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

  // The module under test records its own run into a folder of ours.
  const fs::path folder = fs::temp_directory_path() / ("kx4410-replay-" + std::to_string(SystemMonotonicNanoseconds()));
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) {
    std::fprintf(stderr, "cannot make %s\n", folder.string().c_str());
    return 2;
  }
#if defined(_WIN32)
  std::fprintf(stderr, "the replay reads the module's own trace through its settings, which Windows keeps in the registry\n");
  return 2;
#else
  setenv("KX4410_TRACE_FOLDER", folder.string().c_str(), 1);
  setenv("KX4410_TRACE_LEVEL", "1", 1);
#endif

  Replayed replayed;
  const bool played = Play(options, trace, &replayed);
  TraceFile own;
  std::string problem;
  const bool haveOwn = played && ReadOwnTrace(folder.string(), &own, &problem);
  fs::remove_all(folder, made);
  if (!played) return 2;
  for (const std::string& note : replayed.notes) std::printf("note: %s\n", note.c_str());
  for (const std::string& surface : replayed.surfaces) std::printf("%s", surface.c_str());
  if (options.surface) return 0;
  if (!haveOwn) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }

  const std::vector<Group> recorded = GroupByInput(trace.events);
  std::vector<Group> replayedGroups = GroupByInput(own.events);
  replayedGroups.erase(replayedGroups.begin(),
                       replayedGroups.begin() + std::min(replayed.addedInputs, replayedGroups.size()));
  size_t steps[2] = {};
  for (const TraceEvent& event : trace.events) steps[0] += event.kind == TraceKind::kTransportStep;
  for (const TraceEvent& event : own.events) steps[1] += event.kind == TraceKind::kTransportStep;

  std::vector<std::string> overlaps;
  for (size_t g = 0; g < recorded.size(); ++g) {
    const Group& want = recorded[g];
    const TraceEvent& input = trace.events[want.input];
    if (g >= replayedGroups.size()) {
      std::printf("divergence at event %llu (%s): the module's run ends before it\n",
                  static_cast<unsigned long long>(input.sequence), Listed(trace, want.input).c_str());
      return 1;
    }
    const Group& got = replayedGroups[g];
    const size_t count = std::max(want.outputs.size(), got.outputs.size());
    if (options.all) {
      std::printf("%s\n", Listed(trace, want.input).c_str());
      for (size_t k = 0; k < count; ++k)
        std::printf("  %-64s | %s\n", k < want.outputs.size() ? Essence(trace.events[want.outputs[k]]).c_str() : "",
                    k < got.outputs.size() ? Essence(own.events[got.outputs[k]]).c_str() : "");
    }
    for (size_t k = 0; k < count; ++k) {
      const std::string traceSays = k < want.outputs.size() ? Essence(trace.events[want.outputs[k]]) : "(nothing)";
      const std::string moduleDid = k < got.outputs.size() ? Essence(own.events[got.outputs[k]]) : "(nothing)";
      if (traceSays == moduleDid) continue;
      if (want.overlapped) {
        overlaps.push_back(Listed(trace, want.input) + " overlapped another thread's input");
        break;
      }
      const size_t at = k < want.outputs.size() ? want.outputs[k] : want.input;
      std::printf("divergence at event %llu, after input %s\n", static_cast<unsigned long long>(trace.events[at].sequence),
                  Listed(trace, want.input).c_str());
      std::printf("  trace:  %s\n  module: %s\n  the ten events before:\n", traceSays.c_str(), moduleDid.c_str());
      for (size_t b = at > kEventsBefore ? at - kEventsBefore : 0; b < at; ++b)
        std::printf("    %s\n", Listed(trace, b).c_str());
      return 1;
    }
  }
  for (const std::string& overlap : overlaps) std::printf("not reproduced exactly: %s\n", overlap.c_str());
  if (steps[0] != steps[1])
    std::printf("note: the transport's timer stepped %zu times in the trace and %zu in the replay\n", steps[0], steps[1]);
  std::printf("identical\n");
  return 0;
}
