/*
 * Builds a surface from a module loaded at run time: units come from its class factory, are
 * connected to one host and cycled until settled. Construction stops at the first failure without
 * throwing, so callers must check IsReady before using the rig.
 */
#include "bench/module_rig.h"

LoadedModule::LoadedModule(const std::string& path) : library_(path) {
  getClassObject_ = reinterpret_cast<GetClassObjectFn>(library_.Symbol("DllGetClassObject"));
}

ComPtr<IControlSurface> LoadedModule::Create(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<IControlSurface> unit;
  if (!getClassObject_ || FAILED(getClassObject_(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())))
    return unit;
  factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  return unit;
}

SurfaceRig::SurfaceRig(LoadedModule& module, TestHost& host, int units) : host_(host) {
  for (int i = 0; i < units; ++i) {
    ComPtr<IControlSurface> unit = module.Create(i == 0 ? CLSID_ControlSurface : CLSID_ControlSurfaceBank);
    if (!unit) return;
    units_.push_back(unit);
  }
  for (auto& unit : units_)
    if (FAILED(unit->Connect(host.Unknown(), nullptr))) return;
  // The welcome text gives way and every first request is answered.
  for (int i = 0; i < 64; ++i) Cycle();
  ready_ = true;
}

SurfaceRig::~SurfaceRig() {
  // Every unit is disconnected before the first reference is dropped.
  for (auto& unit : units_) unit->Disconnect();
  // Expansion units first, so that no renumbering runs.
  while (!units_.empty()) units_.pop_back();
}

void SurfaceRig::Cycle(DWORD flags) {
  for (auto& unit : units_) unit->RefreshSurface(flags, 0);
  // Taken once, after the sweep, so cookies requested during it are answered in this cycle and
  // those requested by the answers wait for the next.
  const size_t count = host_.TakeCookies(cookies_, kCookies);
  IControlSurface* first = units_.front().Get();
  for (size_t i = 0; i < count; ++i) first->RefreshSurface(0, cookies_[i]);
}
