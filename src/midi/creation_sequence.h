// Creation order of the engine's objects: sets of templates, listeners and timer clients are
// walked in this order, so output is the same on every platform and every run.
#pragma once

#include <cstdint>

// Process-wide, strictly increasing, never 0; safe from any thread.
uint64_t NextCreationSequence();
