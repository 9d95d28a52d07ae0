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

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT ModuleCanUnloadNow();
HRESULT ModuleRegisterServer();
HRESULT ModuleUnregisterServer();
