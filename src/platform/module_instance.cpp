/*
 * Holds one handle in an atomic, null until SetModuleInstance stores one.
 */
#include "module_instance.h"

#include <atomic>

namespace {
std::atomic<void*> moduleInstance{nullptr};
}

void SetModuleInstance(void* instance) { moduleInstance.store(instance); }
void* ModuleInstance() { return moduleInstance.load(); }
