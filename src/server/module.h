// The module's start, end and COM entry points, shared by the Windows DLL and the Linux module.
#pragma once

#include "platform/com_types.h"

class CModuleContext;

// Lets the entry points make the module's context, once, at their first use (with the user's
// settings read then).
void ModuleStart();
// Destroys it (nothing has a static destructor, so the order inside is the context's own whether
// the module is unloaded or the process exits with it loaded).
void ModuleEnd();

// The class factories of the module's context (E_UNEXPECTED outside start and end), or of a
// context of the caller's own (tests, tools).
struct UserSettings;
// Settings the module's context is made with in place of the user's own (they must outlive it);
// null: the user's again. For test programs, which must not depend on the settings of whoever
// runs them.
void SetModuleSettingsForTesting(const UserSettings* settings);
HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT ContextGetClassObject(CModuleContext& context, REFCLSID clsid, REFIID iid, void** object);
HRESULT ModuleCanUnloadNow();
// Registration through the real registry, or through another access (tests).
HRESULT ModuleRegisterServer();
HRESULT ModuleUnregisterServer();
class RegistryAccess;
HRESULT ModuleRegisterServer(RegistryAccess& registry);
HRESULT ModuleUnregisterServer(RegistryAccess& registry);
