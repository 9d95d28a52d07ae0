// The module loaded from its file and a surface of units connected to the tests' counting host,
// driven only through the exported entry points and the COM interfaces, as a host drives them.
#pragma once

#include <string>
#include <vector>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "tests/support/test_host.h"

class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path);
  bool IsLoaded() const { return getClassObject_ != nullptr; }
  const std::string& Error() const { return library_.Error(); }
  ComPtr<IControlSurface> Create(const CLSID& clsid);

 private:
  using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
  DynamicLibrary library_;
  GetClassObjectFn getClassObject_ = nullptr;
};

// A main unit and units - 1 expansion units, connected and refreshed until settled.
class SurfaceRig {
 public:
  SurfaceRig(LoadedModule& module, TestHost& host, int units);
  ~SurfaceRig();
  SurfaceRig(const SurfaceRig&) = delete;
  SurfaceRig& operator=(const SurfaceRig&) = delete;

  bool IsReady() const { return ready_; }
  IControlSurface* Main() const { return units_.front().Get(); }
  // Unit i: 0 the main unit, then the expansion units.
  IControlSurface* Unit(size_t i) const { return units_[i].Get(); }
  // One host cycle: RefreshSurface(flags, 0) on every unit, then the cookies requested so far
  // answered through the first unit.
  void Cycle(DWORD flags = 7);

 private:
  TestHost& host_;
  std::vector<ComPtr<IControlSurface>> units_;
  bool ready_ = false;
  static constexpr size_t kCookies = 8192;
  DWORD cookies_[kCookies] = {};
};
