// Loads the module from its file as a host does, plugs both units into a simulated host with a
// 24-track project and shows what the host saw and what the hardware shows.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "server/surface_interfaces.h"
#include "sim/sim_host.h"

namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();

void Heading(const char* text) { std::printf("\n== %s\n", text); }

std::string StatusText(IControlSurface* unit) {
  char text[64] = {};
  DWORD length = sizeof text;
  unit->GetStatusText(text, &length);
  return text;
}

ComPtr<IControlSurface> Create(GetClassObjectFn getClassObject, const CLSID& clsid, const char* name) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid());
  ComPtr<IControlSurface> unit;
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  std::printf("created %-22s hr=0x%08X\n", name, static_cast<unsigned>(hr));
  return unit;
}

}  // namespace

int main() {
  const std::string path = ExecutableDirectory() + KX_MODULE_FILE;
  Heading("Loading the module");
  DynamicLibrary module(path);
  if (!module.IsLoaded()) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), module.Error().c_str());
    return 1;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(module.Symbol("DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(module.Symbol("DllCanUnloadNow"));
  if (!getClassObject || !canUnloadNow) {
    std::fprintf(stderr, "%s lacks the COM entry points\n", path.c_str());
    return 1;
  }
  std::printf("loaded %s\n", path.c_str());

  SimHost host(ProjectLayout{24, 0, 2, 4});
  RefreshPump pump(host);
  {
    Heading("Creating the main unit and the expansion unit");
    ComPtr<IControlSurface> main = Create(getClassObject, CLSID_ControlSurface, "main unit");
    ComPtr<IControlSurface> bank = Create(getClassObject, CLSID_ControlSurfaceBank, "expansion unit");
    if (!main || !bank) return 1;
    std::printf("DllCanUnloadNow while they live: %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");

    Heading("Connecting to a project of 24 tracks, 4 buses and 2 mains");
    std::printf("main unit Connect      hr=0x%08X\n", static_cast<unsigned>(main->Connect(host.Unknown(), nullptr)));
    std::printf("expansion unit Connect hr=0x%08X\n", static_cast<unsigned>(bank->Connect(host.Unknown(), nullptr)));
    std::printf("status text: \"%s\"\n", StatusText(main.Get()).c_str());

    Heading("Forty host refresh cycles");
    const std::vector<IControlSurface*> units = {main.Get(), bank.Get()};
    pump.Run(units, 40);
    std::printf("RefreshSurface calls: %u, refresh requests: %zu, full refresh requests: %u\n", pump.CallCount(),
                host.Refresh().RequestLog().size(), host.Refresh().FullRefreshCount());
    std::printf("host references held by the module: %ld\n", host.RefCount());

    Heading("What the hardware shows");
    std::printf("%s", host.Render().c_str());

    Heading("Disconnecting");
    main->Disconnect();
    bank->Disconnect();
    std::printf("host references held by the module: %ld\n", host.RefCount());
    std::printf("%s", host.Render().c_str());
  }
  Heading("Unloading");
  std::printf("DllCanUnloadNow after the last Release: %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
  return host.RefCount() == 0 && canUnloadNow() == S_OK ? 0 : 1;
}
