// How the simulated host names parameters and shows their values, close to what a mixer shows.
//
// Value texts (GetParamText formats the value it is given, not the stored one):
//   volume (0) and send level (21): "-INF" at 0, else 60·log10(x / 0.795) dB with one decimal:
//       "0.0 dB" at 0.795, "-3.5 dB", "+5.9 dB" at 1.0;
//   pan (1) and send pan (22): "C" at the centre, "L23" / "R40" (percent of the side, L100 at 0);
//   switches (2, 3, 4, 5, 19, 20, 23, 32): "On" above 0.5, else "Off";
//   anything else: the value as a percentage with one decimal, "100.0%", "25.0%";
//   a NaN value: "----".
#pragma once

#include <string>

#include "sim/sim_types.h"

// The mixer value at which volume and send level read 0 dB.
inline constexpr float kUnityGain = 0.795f;

std::string FormatParamText(DWORD type, float value);

// The host's name of a parameter without strip context: "Volume", "Send 2 Level", "EQ Param 5".
std::string DefaultParamName(DWORD type, DWORD number);
