#pragma once

// The handle of the loaded module (an HINSTANCE on Windows), for its resources and file path.
void SetModuleInstance(void* instance);
void* ModuleInstance();
