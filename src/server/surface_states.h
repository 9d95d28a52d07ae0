#pragma once

#include <memory>
#include <vector>

class CSurfaceState;
class HostAccess;

// The hub's 28 states, in construction order; the bank states count the strips of host.
std::vector<std::unique_ptr<CSurfaceState>> CreateSurfaceStates(HostAccess& host);
