#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CRefreshListenerSet;
class CStateRegistry;
class CSurfaceState;

// The hub's 28 states, in construction order, registered in registry; the bank states count the
// strips of the refresh set's host.
std::vector<std::unique_ptr<CSurfaceState>> CreateSurfaceStates(CStateRegistry& registry, CRefreshListenerSet& refreshes);
// The keys that hold a state only while pressed (SHIFT, CTRL, ALT, OPTION, the arm and send
// keys): never saved with a project, and released with the unit whose key holds them.
bool IsMomentaryState(int32_t id);
