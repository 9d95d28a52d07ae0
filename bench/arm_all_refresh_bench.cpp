// One general refresh of both units while the arm-all key is held, through the module's entry
// points, against a host that answers absurd counts: how long it takes and how many host calls
// it makes. "plain" is an honest project for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "host/host_numbers.h"
#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "server/module.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"

namespace {

enum HostileCounts : int64_t { kPlain, kHugeSendCount, kHugeItemCount, kEverythingInfinite };

ComPtr<IControlSurface> CreateUnit(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<IControlSurface> unit;
  if (SUCCEEDED(ModuleGetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())))
    factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  return unit;
}

void ArmAllRefreshOnStartedModule(benchmark::State& state) {
  SimHost host(ProjectLayout{16, 2, 1, 2});
  ComPtr<IControlSurface> main = CreateUnit(CLSID_ControlSurface);
  ComPtr<IControlSurface> bank = CreateUnit(CLSID_ControlSurfaceBank);
  if (!main || !bank || FAILED(main->Connect(host.Unknown(), nullptr)) ||
      FAILED(bank->Connect(host.Unknown(), nullptr))) {
    state.SkipWithError("units did not connect");
    return;
  }
  main->MidiInShortMsg(HardwareInput::Press(16, 58));  // arm-all key held

  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  switch (state.range(0)) {
    case kHugeSendCount:
      host.Faults().ForceStripCount(StripKind::kAux, 0x7FFFFFFF);
      break;
    case kHugeItemCount:
      host.Faults().ForceParamType(ParamType::kEqItemCount, 65536.0f);
      host.Faults().ForceParamType(ParamType::kEqParamCount, 1.0f);
      break;
    case kEverythingInfinite:
      host.Faults().ForceStripCount(StripKind::kAux, 0x7FFFFFFF);
      host.Faults().ForceParamType(ParamType::kEqItemCount, kInfinite);
      host.Faults().ForceParamType(ParamType::kEqParamCount, kInfinite);
      break;
    default:
      break;
  }
  main->RefreshSurface(1, 0);

  auto hostCalls = [&] {
    return host.CallCount(HostMethod::GetArm) + host.CallCount(HostMethod::GetParam) +
           host.CallCount(HostMethod::GetStripCount);
  };
  const uint64_t before = hostCalls();
  for (auto _ : state) main->RefreshSurface(1, 0);
  state.counters["host_calls"] =
      benchmark::Counter(static_cast<double>(hostCalls() - before), benchmark::Counter::kAvgIterations);

  main->MidiInShortMsg(HardwareInput::Release(16, 58));
  main->Disconnect();
  bank->Disconnect();
}

// Each benchmark of this program starts and ends the module itself: they run in any order.
void ArmAllRefresh(benchmark::State& state) {
  ModuleStart();
  ArmAllRefreshOnStartedModule(state);
  ModuleEnd();
}

BENCHMARK(ArmAllRefresh)
    ->ArgName("hostile")
    ->Arg(kPlain)
    ->Arg(kHugeSendCount)
    ->Arg(kHugeItemCount)
    ->Arg(kEverythingInfinite)
    ->Unit(benchmark::kMillisecond);

}  // namespace
