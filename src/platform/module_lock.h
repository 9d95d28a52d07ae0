// The module's lock counts: DllCanUnloadNow answers S_OK only when both are zero.
#pragma once

#include <cstdint>

// Live COM objects, class factories and LockServer calls.
void ModuleAddRef();
void ModuleRelease();
int32_t ModuleLockCount();

// Held by each surface object for its whole life (the application's own keep-alive).
void ApplicationAddRef();
void ApplicationRelease();
int32_t ApplicationLockCount();
