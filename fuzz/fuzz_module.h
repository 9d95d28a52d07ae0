// What every fuzzer does around one input: a module as freshly loaded, its objects created
// through the class factories, and the checks every input must pass at the end.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "server/module_context.h"

// A new context for the input, so that no input sees what an earlier one left; every object of
// the last one must be gone.
void FreshContextForInput();
// The input's context (made on first use).
CModuleContext& FuzzContext();
// Fires the context's timer up to `ticks` times, as long as something keeps it running.
void TickForInput(int ticks);
// A surface object of the class, or null when the factory refuses.
ComPtr<IControlSurface> CreateUnit(const CLSID& clsid);
// Aborts (a finding) unless the module could be unloaded now; then lets the input's context go.
void CheckModuleUnloadable();

// A broken promise of the module: reported and ended with abort so that the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
