// The text form of a trace: a header, then one event a line, for a person to read and diff and
// for the replay to read back.
//
//   kx4410-trace 1
//   module 1.2.1
//   build Linux-64 Release
//   date 2026-12-19 18:04:11 UTC
//   level 1
//   host tracks=24 auxes=0 mains=2 buses=4 commands=12
//   saved disconnect
//   events 1532 first 0 dropped 0
//   --
//   0.000000 0 T1 U0 connect r=00000000
//   0.104000 7 T2 U0 midi-in B0 07 7F
//   0.104000 8 T2 U0 midi-out r=00000000 B0 07 7F
//
// Each line: seconds since the first event, sequence, thread, unit (or -), the event's name, then
// its fields (name=value; r is the result in hex) and, last, bytes in hex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/flight_recorder.h"

inline constexpr int kTraceFormatVersion = 1;

struct TraceHeader {
  std::string module;  // the module's version
  std::string build;
  std::string date;  // when it was saved, UTC
  uint32_t level = 1;
  // The output rate the module ran at (0: unlimited); traces without it ran at the DIN rate.
  uint32_t wireBytesPerSecond = 3125;
  CFlightRecorder::HostCounts host;
  std::string reason;  // what saved it: disconnect, demand
  // The module let one host call at a time in (the full level); calls that went in beside
  // another all the same. Traces without the line overlapped freely.
  bool oneAtATime = false;
  uint64_t entriesBeside = 0;
  uint64_t recorded = 0;  // events the recorder had counted when it was saved
};

// The event's name in traces; null for a kind without one.
const char* TraceKindName(TraceKind kind);

// The file's whole text.
std::string FormatTrace(const TraceHeader& header, const std::vector<TraceEvent>& events);
// One event's line, without its newline; `start` is the first event's time.
std::string FormatTraceEvent(const TraceEvent& event, uint64_t start);

// The module's version and the build it came from, for the header.
const char* ModuleVersionText();
const char* ModuleBuildText();
