#pragma once

#include <memory>
#include <vector>

class CSurfaceState;

// The hub's 28 states, in construction order.
std::vector<std::unique_ptr<CSurfaceState>> CreateSurfaceStates();
