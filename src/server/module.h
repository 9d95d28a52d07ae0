// The module's start, end and COM entry points, shared by the Windows DLL and the Linux module.
#pragma once

#include "platform/com_types.h"

// Creates the process-wide singletons (refresh listeners, state registry, reset channel, hub),
// once, and lets routing passes and refresh walks apply the staged states.
void ModuleStart();
// Destroys them: the hub first, then the listener set, the registry and the reset channel. The
// only thing that destroys them (none has a static destructor), so the order is this one whether
// the module is unloaded or the process exits with it loaded.
void ModuleEnd();

struct UserSettings;
// Settings every later ModuleStart gives the hub in place of the user's own; null: the user's
// again. For test programs, which must not depend on the settings of whoever runs them.
void SetModuleSettingsForTesting(const UserSettings* settings);

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT ModuleCanUnloadNow();
// Registration through the real registry, or through another access (tests).
HRESULT ModuleRegisterServer();
HRESULT ModuleUnregisterServer();
class RegistryAccess;
HRESULT ModuleRegisterServer(RegistryAccess& registry);
HRESULT ModuleUnregisterServer(RegistryAccess& registry);
