// Reads back the text a module wrote as a trace (host/trace_text.h), strictly: a line that is not
// what the module writes is an error with its line number, never a guess.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/trace_text.h"

struct TraceFile {
  TraceHeader header;
  uint64_t announcedEvents = 0;
  uint64_t firstSequence = 0;
  std::vector<TraceEvent> events;
  // The line of each event in the file, for messages.
  std::vector<size_t> lines;
};

struct TraceError {
  size_t line = 0;  // 1-based; 0 for the file as a whole
  std::string message;
};

// False with error filled when text is not a whole, well-formed trace of this format's version.
bool ParseTrace(const std::string& text, TraceFile* trace, TraceError* error);
