// The classes the module serves, in the order they are registered.
#pragma once

#include <array>

#include "platform/com_types.h"
#include "server/registration.h"

class CModuleContext;

struct ServedClass {
  const CLSID* clsid;
  // Hands out the class factory queried for iid, whose objects belong to context.
  HRESULT (*getClassObject)(CModuleContext& context, REFIID iid, void** object);
  const RegistrationScript* script;
};

const std::array<ServedClass, 3>& ServedClasses();
