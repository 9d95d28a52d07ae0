// A host refresh of a connected main unit whose transport, lamps and mode LEDs did not change,
// through RefreshSurface: the bytes the unit sends per refresh (must be 0) and the host's
// transport queries it costs.
#include <benchmark/benchmark.h>

#include "platform/com_ptr.h"
#include "server/module.h"
#include "host/surface_interfaces.h"
#include "sim/sim_host.h"

namespace {

constexpr int kSettleRefreshes = 40;

ComPtr<IControlSurface> CreateMainUnit() {
  ComPtr<IClassFactory> factory;
  ComPtr<IControlSurface> unit;
  if (SUCCEEDED(ModuleGetClassObject(CLSID_ControlSurface, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())))
    factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  return unit;
}

size_t BytesSent(const VirtualSurface& surface) {
  size_t bytes = 0;
  for (const VirtualSurface::Message& message : surface.Traffic())
    bytes += message.isLong ? message.bytes.size() : 3;
  return bytes;
}

void UnchangedMainUnitRefresh(benchmark::State& state) {
  const DWORD flags = static_cast<DWORD>(state.range(0));
  ModuleStart();
  {
    SimHost host(ProjectLayout{24, 0, 2, 4});
    ComPtr<IControlSurface> unit = CreateMainUnit();
    if (!unit || FAILED(unit->Connect(host.Unknown(), nullptr))) {
      state.SkipWithError("no main unit");
      ModuleEnd();
      return;
    }
    host.Transport().SetState(1, true);
    for (int i = 0; i < kSettleRefreshes; ++i) RefreshPump(host).Run({unit.Get()}, 1);
    VirtualSurface& surface = host.Surface(unit.Get());
    surface.ClearLogs();
    const uint32_t queriesBefore = host.CallCount(HostMethod::GetTransportState);
    for (auto _ : state) unit->RefreshSurface(flags, 0);
    const double refreshes = static_cast<double>(state.iterations());
    state.counters["bytes_sent_per_refresh"] = static_cast<double>(BytesSent(surface)) / refreshes;
    state.counters["transport_queries_per_refresh"] =
        static_cast<double>(host.CallCount(HostMethod::GetTransportState) - queriesBefore) / refreshes;
    unit->Disconnect();
  }
  ModuleEnd();
}

}  // namespace

// 2: the transport's lamp state alone; all flags: every listener, the display step and the LEDs.
BENCHMARK(UnchangedMainUnitRefresh)->Arg(2)->Arg(0xFFFFFFFF)->ArgName("flags");
