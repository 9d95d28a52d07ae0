// The module's cost through its entry points, with a host that only counts: one fader message,
// a button press, a knob detent, an unmapped message, host refresh cycles, MIDI input while
// another thread refreshes, and every key of both units pressed and released under every
// modifier. Each reports, per iteration, allocations, MIDI bytes and host calls.
//
//   kx4410_module_bench [--baseline=OTHER/kx4410.so] [--baseline-env=NAME=VALUE]... [benchmark flags]
//
// With a baseline every benchmark runs against both modules, side by side ("base" and "this").
// --baseline-env sets a variable for the baseline's settings only (they are read at its first
// use): the same build at two trace levels in one run, e.g. --baseline-env=KX4410_TRACE_LEVEL=0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/module_rig.h"
#include "host/host_numbers.h"
#include "sim/hardware_keys.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/test_host.h"

namespace {

constexpr DWORD Cc(int channel, int controller, int value) {
  return static_cast<DWORD>(0xB0 | channel | (controller << 8) | (value << 16));
}

// Strip messages are on MIDI channel 16; cell 1's fader pair is 65/81.
constexpr int kStripChannel = 15;
constexpr int kFaderCell = 1;

void SendFader(IControlSurface* unit, int value) {
  unit->MidiInShortMsg(Cc(kStripChannel, 64 + kFaderCell, (value >> 7) & 0x7F));
  unit->MidiInShortMsg(Cc(kStripChannel, 80 + kFaderCell, value & 0x7F));
}

// What the host and the allocator have seen, to report the difference per iteration.
struct Snapshot {
  explicit Snapshot(const TestHost& host) : allocations(ProcessAllocations()), bytes(host.MidiBytes()) {
    for (int i = 0; i < static_cast<int>(CountedCall::kCount); ++i) calls[i] = host.Count(static_cast<CountedCall>(i));
  }
  uint64_t allocations;
  uint64_t bytes;
  uint64_t calls[static_cast<int>(CountedCall::kCount)];
};

constexpr CountedCall kReported[] = {CountedCall::AddRef,         CountedCall::GetStripCount,     CountedCall::GetStripName,
                                  CountedCall::GetParam,       CountedCall::GetParamText,      CountedCall::SetParam,
                                  CountedCall::RequestRefresh, CountedCall::RequestFullRefresh};

void Report(benchmark::State& state, const TestHost& host, const Snapshot& before, double per) {
  const Snapshot after(host);
  if (per <= 0) return;
  auto set = [&](const char* name, uint64_t delta) { state.counters[name] = static_cast<double>(delta) / per; };
  set("allocs", after.allocations - before.allocations);
  set("bytes", after.bytes - before.bytes);
  uint64_t total = 0;
  for (int i = 0; i < static_cast<int>(CountedCall::kCount); ++i) {
    const auto call = static_cast<CountedCall>(i);
    if (call == CountedCall::MidiOutShort || call == CountedCall::MidiOutLong) continue;
    total += after.calls[i] - before.calls[i];
  }
  set("calls", total);
  for (CountedCall call : kReported)
    set(CountedCallName(call), after.calls[static_cast<int>(call)] - before.calls[static_cast<int>(call)]);
}

struct Variant {
  std::string name;
  std::unique_ptr<LoadedModule> module;
};

// Runs body(rig, i) once per iteration on a settled surface of `units`.
template <typename Body>
void OnSurface(benchmark::State& state, LoadedModule* module, int units, Body body) {
  TestHost host(HostProject::Large());
  SurfaceRig rig(*module, host, units);
  if (!rig.IsReady()) {
    state.SkipWithError("the surface could not be connected");
    return;
  }
  const Snapshot before(host);
  int64_t i = 0;
  for (auto _ : state) body(host, rig, i++);
  Report(state, host, before, static_cast<double>(state.iterations()));
}

void FaderMessage(benchmark::State& state, LoadedModule* module) {
  OnSurface(state, module, 2,
            [](TestHost&, SurfaceRig& rig, int64_t i) { SendFader(rig.Main(), static_cast<int>((i * 37) & 0x3FFF)); });
}

// The host's own share of a fader message: the five calls the module makes for one, made
// directly on the same host. The module's time is the fader message's less this.
void HostShareOfAFaderMessage(benchmark::State& state) {
  TestHost host(HostProject::Large());
  IHostMixer* mixer = nullptr;
  if (FAILED(host.Unknown()->QueryInterface(IID_IHostMixer, reinterpret_cast<void**>(&mixer))) || !mixer) {
    state.SkipWithError("the host has no mixer");
    return;
  }
  mixer->Release();
  const Snapshot before(host);
  int64_t i = 0;
  for (auto _ : state) {
    IHostMixer* opaque = mixer;
    benchmark::DoNotOptimize(opaque);  // called through the interface, as from the module
    DWORD count = 0;
    float flag = 0.0f;
    opaque->AddRef();
    opaque->GetStripCount(StripKind::kTrack, &count);
    opaque->GetParam(StripKind::kTrack, 0, ParamType::kTrackKind, 0, &flag);
    opaque->SetParam(StripKind::kTrack, 0, ParamType::kVolume, 0, static_cast<float>(i++ & 0x3FFF) / 16383.0f, 2);
    opaque->Release();
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(flag);
  }
  Report(state, host, before, static_cast<double>(state.iterations()));
}

void ButtonPress(benchmark::State& state, LoadedModule* module) {
  // Mute of cell 2: press and release.
  OnSurface(state, module, 2, [](TestHost&, SurfaceRig& rig, int64_t) {
    rig.Main()->MidiInShortMsg(Cc(kStripChannel, 2, 127));
    rig.Main()->MidiInShortMsg(Cc(kStripChannel, 2, 0));
  });
}

void KnobDetent(benchmark::State& state, LoadedModule* module) {
  OnSurface(state, module, 2, [](TestHost&, SurfaceRig& rig, int64_t i) {
    rig.Main()->MidiInShortMsg(Cc(kStripChannel, 104 + kFaderCell, (i & 1) ? 127 : 1));
  });
}

void UnmappedMessage(benchmark::State& state, LoadedModule* module) {
  OnSurface(state, module, 2, [](TestHost&, SurfaceRig& rig, int64_t) {
    rig.Main()->MidiInShortMsg(0x00643C90);  // note on, channel 1
  });
}

// A unit made, connected, disconnected and released: what a host pays at project load, and the
// floor of every fuzzer input.
void UnitLifetime(benchmark::State& state, LoadedModule* module) {
  TestHost host(HostProject::Large());
  const CLSID& clsid = state.range(0) == 0 ? CLSID_ControlSurface : CLSID_ControlSurfaceBank;
  const Snapshot before(host);
  for (auto _ : state) {
    ComPtr<IControlSurface> unit = module->Create(clsid);
    if (!unit || FAILED(unit->Connect(host.Unknown(), nullptr))) {
      state.SkipWithError("the unit could not be connected");
      return;
    }
    unit->Disconnect();
  }
  Report(state, host, before, static_cast<double>(state.iterations()));
}

void UnchangedCycle(benchmark::State& state, LoadedModule* module) {
  OnSurface(state, module, static_cast<int>(state.range(0)), [](TestHost&, SurfaceRig& rig, int64_t) { rig.Cycle(); });
}

// The same without the bank states' flag: what a cycle costs without any re-clamp.
void UnchangedCycleFlags3(benchmark::State& state, LoadedModule* module) {
  OnSurface(state, module, static_cast<int>(state.range(0)), [](TestHost&, SurfaceRig& rig, int64_t) { rig.Cycle(3); });
}

void ChangedCycle(benchmark::State& state, LoadedModule* module) {
  // One fader moved and one name changed on the host between cycles.
  OnSurface(state, module, 2, [](TestHost& host, SurfaceRig& rig, int64_t i) {
    host.SetTrackZeroVolume((i & 1) ? 0.25f : 0.75f);
    host.SetTrackZeroRenamed(i & 1);
    rig.Cycle();
  });
}

// Fader messages on this thread while another thread refreshes back to back.
void InputWhileRefreshing(benchmark::State& state, LoadedModule* module) {
  TestHost host(HostProject::Large());
  host.SetSerialised(state.range(0) != 0);
  SurfaceRig rig(*module, host, 2);
  if (!rig.IsReady()) {
    state.SkipWithError("the surface could not be connected");
    return;
  }
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> cycles{0};
  std::thread refresher([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      rig.Cycle();
      cycles.fetch_add(1, std::memory_order_relaxed);
    }
  });
  const uint64_t cyclesBefore = cycles.load();
  int64_t i = 0;
  for (auto _ : state) SendFader(rig.Main(), static_cast<int>((i++ * 37) & 0x3FFF));
  const uint64_t cyclesDone = cycles.load() - cyclesBefore;
  stop.store(true);
  refresher.join();
  state.SetItemsProcessed(2 * state.iterations());  // a fader move is two messages
  state.counters["refreshes"] = benchmark::Counter(static_cast<double>(cyclesDone), benchmark::Counter::kIsRate);
}

// One key of unit 0 (the main unit) or 1 (an expansion unit), pressed and released with a
// modifier held on the main unit.
struct KeyCase {
  const HardwareInput::Key* key;
  const HardwareInput::Modifier* modifier;
  size_t unit;
};

bool IsLatch(const HardwareInput::Key& key) {
  for (const HardwareInput::Modifier& modifier : HardwareInput::kModifiers)
    if (modifier.latched && modifier.Uses(key)) return true;
  return false;
}

void KeyPressAndRelease(benchmark::State& state, LoadedModule* module, KeyCase c) {
  TestHost host(HostProject::Large());
  SurfaceRig rig(*module, host, 2);
  if (!rig.IsReady()) {
    state.SkipWithError("the surface could not be connected");
    return;
  }
  auto toMain = [&rig](DWORD message) { rig.Main()->MidiInShortMsg(message); };
  HardwareInput::Hold(*c.modifier, toMain);
  IControlSurface* unit = rig.Unit(c.unit);
  const DWORD press = HardwareInput::Press(c.key->channel, c.key->controller);
  const DWORD release = HardwareInput::Release(c.key->channel, c.key->controller);
  const Snapshot before(host);
  for (auto _ : state) {
    unit->MidiInShortMsg(press);
    unit->MidiInShortMsg(release);
  }
  Report(state, host, before, static_cast<double>(state.iterations()));
  // The states are the module's, not the rig's: leave them as found for the next case.
  if (IsLatch(*c.key) && (state.iterations() & 1)) {
    unit->MidiInShortMsg(press);
    unit->MidiInShortMsg(release);
  }
  HardwareInput::LetGo(*c.modifier, toMain);
}

void RegisterKeys(const std::vector<Variant>& variants) {
  using HardwareInput::Key;
  using HardwareInput::Modifier;
  auto one = [&](const char* unitName, size_t unit, const Key& key) {
    for (const Modifier& modifier : HardwareInput::kModifiers) {
      if (modifier.Uses(key)) continue;
      for (const Variant& v : variants)
        benchmark::RegisterBenchmark(
            ("KeyPressAndRelease/" + v.name + "/" + unitName + "." + key.name + "/" + modifier.name).c_str(),
            KeyPressAndRelease, v.module.get(), KeyCase{&key, &modifier, unit})
            ->Iterations(5000);
    }
  };
  for (const Key& key : HardwareInput::kMainUnitKeys) one("main", 0, key);
  for (const Key& key : HardwareInput::kStripKeys) one("main", 0, key);
  for (const Key& key : HardwareInput::kStripKeys) one("expansion", 1, key);
}

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Baseline {
  std::string path;
  Environment environment;
};

Baseline TakeBaseline(int& argc, char** argv) {
  Baseline baseline;
  if (const char* fromEnvironment = std::getenv("KX_BENCH_BASELINE")) baseline.path = fromEnvironment;
  const char kFlag[] = "--baseline=";
  const char kEnvFlag[] = "--baseline-env=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
      baseline.path = argv[i] + sizeof kFlag - 1;
      continue;
    }
    if (std::strncmp(argv[i], kEnvFlag, sizeof kEnvFlag - 1) == 0) {
      const std::string setting = argv[i] + sizeof kEnvFlag - 1;
      const size_t equals = setting.find('=');
      if (equals != std::string::npos && equals > 0)
        baseline.environment.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  return baseline;
}

// Makes the module's context (its settings read) under the given variables, then puts them back.
void StartUnder(LoadedModule& module, const Environment& environment) {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const auto& [name, value] : environment) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  module.Create(CLSID_ControlSurface);
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

void Register(const std::vector<Variant>& variants) {
  using Fn = void (*)(benchmark::State&, LoadedModule*);
  struct Plain {
    const char* name;
    Fn fn;
  };
  const Plain plain[] = {{"FaderMessage", FaderMessage},
                         {"ButtonPress", ButtonPress},
                         {"KnobDetent", KnobDetent},
                         {"UnmappedMessage", UnmappedMessage}};
  for (const Plain& p : plain)
    for (const Variant& v : variants)
      benchmark::RegisterBenchmark((std::string(p.name) + "/" + v.name).c_str(), p.fn, v.module.get());
  benchmark::RegisterBenchmark("HostShareOfAFaderMessage", HostShareOfAFaderMessage);
  for (const Variant& v : variants)
    benchmark::RegisterBenchmark(("UnitLifetime/" + v.name).c_str(), UnitLifetime, v.module.get())
        ->Arg(0)
        ->Arg(1)
        ->ArgName("expansion");
  for (int units : {1, 2, 4, 16})
    for (const Variant& v : variants)
      benchmark::RegisterBenchmark(("UnchangedCycle/" + v.name).c_str(), UnchangedCycle, v.module.get())
          ->Arg(units)
          ->ArgName("units");
  for (const Variant& v : variants)
    benchmark::RegisterBenchmark(("UnchangedCycleFlags3/" + v.name).c_str(), UnchangedCycleFlags3, v.module.get())
        ->Arg(2)
        ->ArgName("units");
  for (const Variant& v : variants)
    benchmark::RegisterBenchmark(("ChangedCycle/" + v.name).c_str(), ChangedCycle, v.module.get());
  for (const Variant& v : variants)
    benchmark::RegisterBenchmark(("InputWhileRefreshing/" + v.name).c_str(), InputWhileRefreshing, v.module.get())
        ->ArgName("serialisedHost")
        ->Arg(0)
        ->Arg(1)
        ->UseRealTime();
  RegisterKeys(variants);
}

}  // namespace

int main(int argc, char** argv) {
  const Baseline baseline = TakeBaseline(argc, argv);
  std::vector<Variant> variants;
  if (!baseline.path.empty()) variants.push_back({"base", std::make_unique<LoadedModule>(baseline.path)});
  variants.push_back({"this", std::make_unique<LoadedModule>(ExecutableDirectory() + "kx4410.so")});
  for (const Variant& v : variants) {
    if (!v.module->IsLoaded()) {
      std::fprintf(stderr, "cannot load the %s module: %s\n", v.name.c_str(), v.module->Error().c_str());
      return 1;
    }
  }
  if (!baseline.path.empty()) StartUnder(*variants.front().module, baseline.environment);
  Register(variants);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
