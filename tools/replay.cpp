// kx4410_replay TRACE [--module FILE] [--surface [--at SEQ]] [--all]
//
// Plays a trace the module saved against a build of the module (by default the one beside this
// program), on the simulated host set up as the trace's header says: the units are created,
// connected and fed the recorded input and refreshes in sequence order. The module records its
// own run; its output after each input is set beside the trace's. Exit 0 when they agree
// (`identical`), 1 at the first divergence (named with the ten events before it), 2 for a trace
// that cannot be read or a module that cannot be run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <mutex>
#include <thread>

#include "host/host_call.h"
#include "host/surface_interfaces.h"
#include "host/trace_text.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "platform/monotonic_clock.h"
#include "sim/sim_host.h"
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

// Plays one recorded input into its unit, as the host did; false for a long message the trace
// had to cut, which is not played. Anything else is not an input and does nothing.
bool PlayInput(IControlSurface* unit, const TraceEvent& event, IUnknown* host, std::vector<bool>& connected) {
  switch (event.kind) {
    case TraceKind::kConnect:
      unit->Connect(host, nullptr);
      connected[event.unit] = true;
      return true;
    case TraceKind::kDisconnect:
      unit->Disconnect();
      connected[event.unit] = false;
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
      if (event.kind == TraceKind::kLoad)
        replayed->notes.push_back(Listed(trace, i) + ": the trace keeps no settings data, not played");
      else if (!PlayInput(units[event.unit].Get(), event, host.Unknown(), connected))
        replayed->notes.push_back(Listed(trace, i) + ": cut in the trace, not played");
    }
    if (options.surface) {
      for (size_t u = 0; u < unitCount; ++u)
        replayed->surfaces.push_back((u == 0 ? "main unit\n" : "expansion unit " + std::to_string(u) + "\n") +
                                     host.Surface(units[u].Get()).Render());
    }
    // Its own trace is saved at Disconnect.
    for (size_t u = 0; u < unitCount; ++u)
      if (connected[u]) units[u]->Disconnect();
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


// ---- The full level: a host that answers from the trace ----

bool IsSeam(TraceKind kind) {
  return kind == TraceKind::kHostCall || kind == TraceKind::kMidiOutShort || kind == TraceKind::kMidiOutLong;
}

// A call as the comparison sees it: a host call by its method and arguments, MIDI by unit and bytes.
std::string CallKey(const TraceEvent& event) {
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
                        public IHostRefresh {
 public:
  explicit TraceHost(const TraceFile& trace) : trace_(trace), consumed_(trace.events.size(), false) {
    for (const TraceEvent& event : trace.events)
      if (IsInput(event.kind)) hasInputs_[event.thread] = true;
  }

  void SetUnits(const std::vector<IUnknown*>& units) { units_ = units; }
  VirtualSurface& Surface(size_t unit) { return surfaces_[unit]; }

  // The driver plays trace.events[index]; its thread's calls are matched until its next input.
  void BeginInput(size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    input_ = index;
    thread_ = trace_.events[index].thread;
    boundary_ = trace_.events.size();
    for (size_t j = index + 1; j < trace_.events.size(); ++j)
      if (trace_.events[j].thread == thread_ && IsInput(trace_.events[j].kind)) {
        boundary_ = j;
        break;
      }
  }
  // False once the module has diverged; a call of the trace's the module did not make is one.
  bool EndInput() {
    std::lock_guard<std::mutex> guard(lock_);
    if (diverged_) return false;
    for (size_t j = input_ + 1; j < boundary_; ++j) {
      if (consumed_[j] || trace_.events[j].thread != thread_ || !IsSeam(trace_.events[j].kind)) continue;
      Diverge(j, CallKey(trace_.events[j]), "(nothing)");
      return false;
    }
    return true;
  }
  bool Diverged() const { return diverged_; }
  size_t DivergedAt() const { return divergedAt_; }
  const std::string& TraceSays() const { return traceSays_; }
  const std::string& ModuleDid() const { return moduleDid_; }
  size_t ForeignCalls() const { return foreign_; }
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
  static uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  uint8_t UnitOf(IUnknown* sender) const {
    for (size_t u = 0; u < units_.size(); ++u)
      if (units_[u] == sender) return static_cast<uint8_t>(u);
    return CFlightRecorder::kNoUnit;
  }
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
  // trace made it).
  const TraceEvent* Answer(const TraceEvent& call) {
    const std::string key = CallKey(call);
    std::lock_guard<std::mutex> guard(lock_);
    if (diverged_) return nullptr;
    if (std::this_thread::get_id() != driver_) return Foreign(key);
    for (size_t j = input_ + 1; j < boundary_; ++j) {
      const TraceEvent& event = trace_.events[j];
      if (consumed_[j] || event.thread != thread_ || !IsSeam(event.kind)) continue;
      const std::string recorded = CallKey(event);
      if (recorded != key) {
        Diverge(j, recorded, key);
        return nullptr;
      }
      consumed_[j] = true;
      return &event;
    }
    Diverge(boundary_ < trace_.events.size() ? boundary_ : input_, "(nothing before its next input)", key);
    return nullptr;
  }
  // A call from another thread of the module (its timer): the trace's threads without input.
  const TraceEvent* Foreign(const std::string& key) {
    ++foreign_;
    const TraceEvent* last = nullptr;
    for (size_t j = 0; j < trace_.events.size(); ++j) {
      const TraceEvent& event = trace_.events[j];
      if (!IsSeam(event.kind) || hasInputs_[event.thread] || CallKey(event) != key) continue;
      if (!consumed_[j]) {
        consumed_[j] = true;
        return &event;
      }
      last = &event;
    }
    return last;
  }
  void Diverge(size_t at, const std::string& traceSays, const std::string& moduleDid) {
    diverged_ = true;
    divergedAt_ = at;
    divergedInput_ = input_;
    traceSays_ = traceSays;
    moduleDid_ = moduleDid;
  }

  const TraceFile& trace_;
  const std::thread::id driver_ = std::this_thread::get_id();
  std::vector<IUnknown*> units_;
  VirtualSurface surfaces_[16];
  bool hasInputs_[256] = {};
  // Guards everything below: the module's timer thread calls too.
  std::mutex lock_;
  std::vector<bool> consumed_;
  size_t input_ = 0;
  size_t boundary_ = 0;
  uint8_t thread_ = 0;
  bool diverged_ = false;
  size_t divergedAt_ = 0;
  size_t divergedInput_ = 0;
  std::string traceSays_;
  std::string moduleDid_;
  size_t foreign_ = 0;
};

// Another thread's input between this input and its last call of the trace: the two overlapped.
long OverlappingInput(const TraceFile& trace, size_t input) {
  const uint8_t thread = trace.events[input].thread;
  size_t last = input;
  for (size_t j = input + 1; j < trace.events.size(); ++j) {
    const TraceEvent& event = trace.events[j];
    if (event.thread != thread) continue;
    if (IsInput(event.kind)) break;
    last = j;
  }
  for (size_t j = input + 1; j < last; ++j)
    if (trace.events[j].thread != thread && IsInput(trace.events[j].kind)) return static_cast<long>(j);
  return -1;
}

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
  TraceHost host(trace);
  size_t unitCount = 1;
  for (const TraceEvent& event : trace.events)
    if (event.unit != CFlightRecorder::kNoUnit && event.unit < 16) unitCount = std::max<size_t>(unitCount, event.unit + 1u);
  int exitCode = 0;
  {
    std::vector<ComPtr<IControlSurface>> units(unitCount);
    std::vector<IUnknown*> senders;
    for (size_t u = 0; u < unitCount; ++u) {
      ComPtr<IClassFactory> factory;
      const CLSID& clsid = u == 0 ? CLSID_ControlSurface : CLSID_ControlSurfaceBank;
      if (FAILED(getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())) ||
          FAILED(factory->CreateInstance(nullptr, IID_IControlSurface, units[u].ReleaseAndGetAddressOfVoid()))) {
        std::fprintf(stderr, "the module could not create unit %zu\n", u);
        return 2;
      }
      senders.push_back(units[u].Get());
    }
    host.SetUnits(senders);
    std::vector<bool> connected(unitCount, false);
    IUnknown* hostObject = static_cast<IHostMidiOut*>(&host);
    bool stopped = false;
    for (size_t i = 0; i < trace.events.size() && !stopped; ++i) {
      const TraceEvent& event = trace.events[i];
      if (options.haveAt && event.sequence > options.at) break;
      if (!IsInput(event.kind) || event.unit >= unitCount) continue;
      host.BeginInput(i);
      PlayInput(units[event.unit].Get(), event, hostObject, connected);
      stopped = !host.EndInput();
    }
    if (options.surface) {
      for (size_t u = 0; u < unitCount; ++u)
        std::printf("%s%s", u == 0 ? "main unit\n" : ("expansion unit " + std::to_string(u) + "\n").c_str(),
                    host.Surface(u).Render().c_str());
    } else if (host.Diverged()) {
      const long overlap = OverlappingInput(trace, host.DivergedInput());
      if (overlap >= 0) {
        std::printf("not reproduced exactly: %s and %s overlapped on two threads\n",
                    Listed(trace, host.DivergedInput()).c_str(), Listed(trace, static_cast<size_t>(overlap)).c_str());
      } else {
        const size_t at = host.DivergedAt();
        std::printf("divergence at event %llu, after input %s\n",
                    static_cast<unsigned long long>(trace.events[at].sequence),
                    Listed(trace, host.DivergedInput()).c_str());
        std::printf("  trace:  %s\n  module: %s\n  the ten events before:\n", host.TraceSays().c_str(),
                    host.ModuleDid().c_str());
        for (size_t b = at > kEventsBefore ? at - kEventsBefore : 0; b < at; ++b)
          std::printf("    %s\n", Listed(trace, b).c_str());
        exitCode = 1;
      }
    } else {
      if (host.ForeignCalls() > 0)
        std::printf("note: %zu calls of the module's timer were answered from the trace's timer\n", host.ForeignCalls());
      std::printf("identical\n");
    }
    for (size_t u = 0; u < unitCount; ++u)
      if (connected[u]) units[u]->Disconnect();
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
  // a full trace needs no trace of the module's own, a MIDI-level one does.
  if (trace.header.level < 2) {
    std::fprintf(stderr, "a MIDI-level trace replays on Linux; here the module's settings are the user's registry\n");
    fs::remove_all(folder, made);
    return 2;
  }
#else
  setenv("KX4410_TRACE_FOLDER", folder.string().c_str(), 1);
  setenv("KX4410_TRACE_LEVEL", "1", 1);
  // The module paces its display lines as the recorded one did.
  setenv("KX4410_WIRE_BYTES_PER_SECOND", std::to_string(trace.header.wireBytesPerSecond).c_str(), 1);
#endif
  if (trace.header.wireBytesPerSecond != 0)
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
