// The main unit's saved settings: block 1 holds every registered surface state in ascending id,
// block 2 the function-key table, 408 bytes in all with the hub's 28 states.
#pragma once

#include "platform/com_types.h"

class CStateRegistry;
class CSurfaceHub;

// E_POINTER for a null stream; a failure of block 1 leaves block 2 unwritten.
HRESULT SaveSettings(IStream* stream, CStateRegistry& registry, CSurfaceHub& hub);

// Applies values as they are read, so a load that fails part-way keeps what it applied; a wrong
// header or version in block 1 changes nothing. Persistent states only; while block 1 is read the
// registry is loading, so bank states take their values unclamped until the next refresh.
HRESULT LoadSettings(IStream* stream, CStateRegistry& registry, CSurfaceHub& hub);
