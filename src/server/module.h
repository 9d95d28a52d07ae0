// The module's start, end and COM entry points, shared by the Windows DLL and the Linux module.
#pragma once

#include "platform/com_types.h"

// Creates the process-wide singletons (refresh listeners, state registry, hub), once.
void ModuleStart();
// Destroys them: the hub first, then the listener set, then the registry.
void ModuleEnd();

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT ModuleCanUnloadNow();
// Registration through the real registry, or through another access (tests).
HRESULT ModuleRegisterServer();
HRESULT ModuleUnregisterServer();
class RegistryAccess;
HRESULT ModuleRegisterServer(RegistryAccess& registry);
HRESULT ModuleUnregisterServer(RegistryAccess& registry);
