// Trace files as a user hands them to the replay: cut, edited, of another version or not traces
// at all. The parser answers with an error and a line, never reads past the text, and what it
// accepts is written back by the module's own formatter line for line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/trace_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TraceFile trace;
  TraceError error;
  if (!ParseTrace(text, &trace, &error)) {
    if (error.message.empty()) std::abort();
    return 0;
  }
  // An accepted event is one the module could have written: its line reads back the same.
  const uint64_t start = trace.events.empty() ? 0 : trace.events.front().time;
  for (const TraceEvent& event : trace.events) {
    TraceFile again;
    const std::string line = FormatTraceEvent(event, start);
    const std::string one = "kx4410-trace 1\nmodule x\nbuild x\ndate x\nlevel 1\nwire 0\n"
                            "host tracks=0 auxes=0 mains=0 buses=0 commands=0\nsaved x\nevents 1 first " +
                            std::to_string(event.sequence) + " dropped 0\n--\n" + line + "\n";
    if (!ParseTrace(one, &again, &error)) std::abort();
    if (FormatTraceEvent(again.events[0], 0) != line) std::abort();
  }
  return 0;
}
