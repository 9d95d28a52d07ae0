// The main unit's saved settings: block 1 holds every registered surface state in ascending id,
// block 2 the function-key table, 408 bytes in all with the hub's 28 states.
#pragma once

#include "platform/com_types.h"

class CStateRegistry;
class CSurfaceHub;

// The host's stream may block or call back into the module, so neither function holds a lock of
// ours while it calls the stream: Save takes every value under the hub's structure lock first,
// Load reads everything first and then applies it under that lock.

// E_POINTER for a null stream; a failure of block 1 leaves block 2 unwritten.
HRESULT SaveSettings(IStream* stream, CStateRegistry& registry, CSurfaceHub& hub);

// Applies values in the order they were read, so a load that fails part-way keeps what it read
// before the failure; a wrong header or version in block 1 changes nothing. Persistent states
// only; while block 1 is applied the registry is loading, so bank states take their values
// unclamped until the next refresh.
HRESULT LoadSettings(IStream* stream, CStateRegistry& registry, CSurfaceHub& hub);
