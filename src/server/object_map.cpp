/*
 * Ties each class identifier to the function that makes its class factory and to the script that
 * registers it. Both surface classes name the same script, which covers the two together.
 */
#include "server/object_map.h"

#include "host/surface_interfaces.h"
#include "platform/com_object.h"
#include "server/control_surface.h"
#include "server/control_surface_bank.h"
#include "server/module_context.h"
#include "ui/property_page.h"

namespace {

// The context travels through the factory, so that the objects it makes can reach the shared
// state.
template <typename T>
HRESULT FactoryOf(CModuleContext& context, REFIID iid, void** object) {
  return ComObject<ClassFactoryOf<T, CModuleContext>>::Create(iid, object, context);
}

// The page reaches the unit through the interfaces it is given, not through the context.
template <typename T>
HRESULT PlainFactoryOf(CModuleContext&, REFIID iid, void** object) {
  return ComObject<ClassFactoryOf<T>>::Create(iid, object);
}

}  // namespace

// Built once, on the first call; the reference stays valid afterwards.
const std::array<ServedClass, 3>& ServedClasses() {
  static const std::array<ServedClass, 3> classes = {{
      {&CLSID_ControlSurface, &FactoryOf<CControlSurface>, &SurfaceScript()},
      {&CLSID_ControlSurfaceBank, &FactoryOf<CControlSurfaceBank>, &SurfaceScript()},
      {&CLSID_ControlSurfacePropPage, &PlainFactoryOf<CControlSurfacePropPage>, &PageScript()},
  }};
  return classes;
}
