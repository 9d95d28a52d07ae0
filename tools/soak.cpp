// Every host thread at once for a given time, for ThreadSanitizer to watch: MIDI input at full
// rate on two threads, a refresh every millisecond, the rewind key held now and then so that the
// tick timer runs, and on a fourth thread units created, connected, played, disconnected and
// released. Loads the module from its file as a host does.
//   kx4410_soak [SECONDS] [--fit-trace]   (60 s by default); exits non-zero when anything was left
//   behind. With a trace folder in the module's settings the module saves its trace at the end;
//   --fit-trace slows the input so that the whole run fits the full-level ring and replays from
//   its first Connect.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_refresh.h"

namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();
using Clock = std::chrono::steady_clock;

ComPtr<IControlSurface> Create(GetClassObjectFn getClassObject, const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<IControlSurface> unit;
  if (SUCCEEDED(getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()))) {
    factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  }
  return unit;
}

// A cheap generator per thread, so that the threads do not share one.
struct Random {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// A key, fader or knob message of the hardware; the rewind key is left out (the timer thread
// plays it on purpose, and a stray release would end its repeat at once).
DWORD HardwareMessage(Random& random) {
  const uint32_t r = random.Next();
  const int channel = r & 1 ? 16 : 15;
  int controller = static_cast<int>((r >> 1) & 0x7F);
  if (controller == 19) controller = 18;
  const int value = (r >> 8) & 1 ? 127 : ((r >> 9) & 1 ? 0 : static_cast<int>((r >> 10) & 0x7F));
  return HardwareInput::ControlChange(channel, controller, value);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  bool fitTrace = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--fit-trace") {
      fitTrace = true;
    } else {
      seconds = std::atoi(argv[i]);
    }
  }
  // Between two messages of one input thread, and between two unit cycles.
  const auto inputPause = fitTrace ? std::chrono::microseconds(500) : std::chrono::microseconds(0);
  const auto churnPause = fitTrace ? std::chrono::milliseconds(100) : std::chrono::milliseconds(2);
  const std::string path = ExecutableDirectory() + KX_MODULE_FILE;
  uint64_t churns = 0;
  std::atomic<uint64_t> messages{0};
  {
    DynamicLibrary module(path);
    if (!module.IsLoaded()) {
      std::fprintf(stderr, "soak: cannot load %s: %s\n", path.c_str(), module.Error().c_str());
      return 1;
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(module.Symbol("DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(module.Symbol("DllCanUnloadNow"));
    if (!getClassObject || !canUnloadNow) return 1;

    SimHost host(ProjectLayout{40, 2, 2, 6});
    ComPtr<IControlSurface> main = Create(getClassObject, CLSID_ControlSurface);
    ComPtr<IControlSurface> bank = Create(getClassObject, CLSID_ControlSurfaceBank);
    if (!main || !bank) return 1;
    main->Connect(host.Unknown(), nullptr);
    bank->Connect(host.Unknown(), nullptr);

    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    std::atomic<bool> stop{false};
    RefreshPump pump(host);
    pump.Start({main.Get(), bank.Get()}, std::chrono::milliseconds(1));

    std::vector<std::thread> threads;
    for (uint32_t seed : {0x1234567u, 0x89ABCDEu}) {
      threads.emplace_back([&, seed] {
        Random random{seed};
        while (!stop.load(std::memory_order_relaxed)) {
          IControlSurface* unit = random.Next() & 1 ? main.Get() : bank.Get();
          unit->MidiInShortMsg(HardwareMessage(random));
          messages.fetch_add(1, std::memory_order_relaxed);
          if (inputPause.count() > 0) std::this_thread::sleep_for(inputPause);
        }
      });
    }
    threads.emplace_back([&] {
      while (!stop.load()) {
        main->MidiInShortMsg(HardwareInput::Press(16, 19));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        main->MidiInShortMsg(HardwareInput::Release(16, 19));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });

    Random random{0x2468ACEu};
    // The units of the start are the ones the trace shows before any other input: the first
    // churned unit comes after the pump and the players have begun.
    std::this_thread::sleep_for(churnPause);
    while (Clock::now() < end) {
      ComPtr<IControlSurface> extra = Create(getClassObject, CLSID_ControlSurfaceBank);
      if (!extra) return 1;
      extra->Connect(host.Unknown(), nullptr);
      for (int i = 0; i < 64; ++i) extra->MidiInShortMsg(HardwareMessage(random));
      extra->RefreshSurface(0xFFFFFFFF, 0);
      extra->Disconnect();
      extra.Reset();
      ++churns;
      std::this_thread::sleep_for(churnPause);
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();
    pump.Stop();
    main->MidiInShortMsg(HardwareInput::Release(16, 19));
    main->Disconnect();
    bank->Disconnect();
    main.Reset();
    bank.Reset();

    // A trace being saved holds the module a moment longer, as a host's unload waits for it.
    HRESULT unloadable = canUnloadNow();
    for (int i = 0; i < 300 && unloadable != S_OK; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      unloadable = canUnloadNow();
    }
    std::printf("soak: %d s, %llu MIDI messages, %u refreshes, %llu unit cycles\n", seconds,
                static_cast<unsigned long long>(messages.load()), pump.CallCount(),
                static_cast<unsigned long long>(churns));
    if (host.RefCount() != 0 || host.OverReleases() != 0 || unloadable != S_OK) {
      std::fprintf(stderr, "soak: left behind: %ld host references, %u over-releases, DllCanUnloadNow 0x%08X\n",
                   host.RefCount(), host.OverReleases(), static_cast<unsigned>(unloadable));
      return 1;
    }
  }
  std::printf("soak: clean\n");
  return 0;
}
