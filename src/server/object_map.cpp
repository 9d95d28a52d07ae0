#include "server/object_map.h"

#include "host/surface_interfaces.h"
#include "platform/com_object.h"
#include "server/control_surface.h"
#include "server/control_surface_bank.h"
#include "ui/property_page.h"

namespace {

template <typename T>
HRESULT FactoryOf(REFIID iid, void** object) {
  return ComObject<ClassFactoryOf<T>>::Create(iid, object);
}

}  // namespace

const std::array<ServedClass, 3>& ServedClasses() {
  static const std::array<ServedClass, 3> classes = {{
      {&CLSID_ControlSurface, &FactoryOf<CControlSurface>, &SurfaceScript()},
      {&CLSID_ControlSurfaceBank, &FactoryOf<CControlSurfaceBank>, &SurfaceScript()},
      {&CLSID_ControlSurfacePropPage, &FactoryOf<CControlSurfacePropPage>, &PageScript()},
  }};
  return classes;
}
