#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CSurfaceState;
class HostAccess;

// The hub's 28 states, in construction order; the bank states count the strips of host.
std::vector<std::unique_ptr<CSurfaceState>> CreateSurfaceStates(HostAccess& host);
// The keys that hold a state only while pressed (SHIFT, CTRL, ALT, OPTION, the arm and send
// keys): never saved with a project, and released with the unit whose key holds them.
bool IsMomentaryState(int32_t id);
