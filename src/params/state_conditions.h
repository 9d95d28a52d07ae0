// The (state id, required value) pairs of one rule (see StateConditionsHold). The surface's own
// rules have a few each and are kept inline, so that a unit's set-up allocates nothing for them.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/inline_list.h"

using CStateConditions = CInlineList<std::pair<int32_t, int32_t>, 4>;
