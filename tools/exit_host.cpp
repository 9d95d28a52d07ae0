// A host that ends its process the careless way: it loads the module by file name and, unless
// told "unload", returns from main without releasing what it made or unloading the module.
// Exits 0 when the module's end of the process went cleanly.
//
//   kx4410_exit_host load      loads it and asks for a class factory
//   kx4410_exit_host units     also creates both units, connects, plays and refreshes them
//   kx4410_exit_host unload    the same, then releases everything and unloads first
#include <cstdio>
#include <cstring>
#include <string>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"

namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);

// Left alive on purpose: a host that exits without tidying up still holds these.
DynamicLibrary* module = nullptr;
SimHost* host = nullptr;
IControlSurface* units[2] = {};

IControlSurface* Create(GetClassObjectFn getClassObject, const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  void* unit = nullptr;
  if (FAILED(getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()))) return nullptr;
  if (FAILED(factory->CreateInstance(nullptr, IID_IControlSurface, &unit))) return nullptr;
  return static_cast<IControlSurface*>(unit);
}

bool PlayUnits(GetClassObjectFn getClassObject) {
  host = new SimHost(ProjectLayout{16, 2, 1, 2});
  units[0] = Create(getClassObject, CLSID_ControlSurface);
  units[1] = Create(getClassObject, CLSID_ControlSurfaceBank);
  for (IControlSurface* unit : units)
    if (!unit || FAILED(unit->Connect(host->Unknown(), nullptr))) return false;
  for (DWORD message : HardwareInput::FaderMove(1, 9000)) units[1]->MidiInShortMsg(message);
  units[0]->MidiInShortMsg(HardwareInput::Press(15, 13));  // SHIFT held at the end
  for (int i = 0; i < 40; ++i)
    for (IControlSurface* unit : units) unit->RefreshSurface(0xFFFFFFFF, 0);
  return true;
}

void ReleaseAndUnload() {
  for (IControlSurface*& unit : units) {
    unit->Disconnect();
    unit->Release();
    unit = nullptr;
  }
  delete module;
  module = nullptr;
  delete host;
  host = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "load" && mode != "units" && mode != "unload") {
    std::fprintf(stderr, "usage: %s load|units|unload\n", argv[0]);
    return 2;
  }
  const std::string path = ExecutableDirectory() + KX_MODULE_FILE;
  module = new DynamicLibrary(path);
  const auto getClassObject = reinterpret_cast<GetClassObjectFn>(module->Symbol("DllGetClassObject"));
  if (!getClassObject) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), module->Error().c_str());
    return 1;
  }
  if (mode == "load") {
    ComPtr<IClassFactory> factory;
    return SUCCEEDED(getClassObject(CLSID_ControlSurface, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())) ? 0
                                                                                                                    : 1;
  }
  if (!PlayUnits(getClassObject)) {
    std::fprintf(stderr, "the units did not connect\n");
    return 1;
  }
  if (mode == "unload") ReleaseAndUnload();
  return 0;
}
