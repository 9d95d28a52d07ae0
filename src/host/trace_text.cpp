/*
 * Turns recorded events and a header into the trace text. FormatTrace writes the header lines, the
 * "--" separator and then one line an event through FormatTraceEvent, with times relative to the
 * first event given. Each line opens with the same prefix, and a switch on the kind chooses which
 * of the event's general-purpose fields follow and under what names. A kind's meaning for a, b, c
 * and d is thus fixed here, and whatever reads the text back depends on these names and their
 * order.
 */
#include "host/trace_text.h"

#include "host/host_call.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {

// Indexed by the kind's numeric value, so the order must follow the enumeration. The assertion
// below checks the count only: two swapped names would still compile and mislabel events.
constexpr const char* kKindNames[] = {
    nullptr,        "midi-in",       "midi-in-long", "midi-out",     "midi-out-long", "refresh",
    "connect",      "disconnect",    "load",         "save",         "transport-step", "function-key",
    "host-command", "host-call",     "load-start",   "load-data",    "clock",         "create",
    "release",
};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == static_cast<size_t>(TraceKind::kCount),
              "a name for every kind");

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Adds at most 127 characters a call: vsnprintf returns the untruncated length, so a longer result
// is clamped to what the buffer holds. Text of unknown length is therefore added to the string
// directly.
void Append(std::string& out, const char* format, ...) {
  char buffer[128];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length > 0) out.append(buffer, static_cast<size_t>(length) < sizeof buffer ? length : sizeof buffer - 1);
}

// Bypasses Append, so a long message is not cut at its buffer size.
void AppendBytes(std::string& out, const uint8_t* bytes, uint32_t count) {
  static const char digits[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < count; ++i) {
    out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
}

void AppendShortMessage(std::string& out, uint32_t message) {
  // Lowest byte first, the order on the wire: 0x007F07B0 gives "B0 07 7F".
  uint8_t bytes[4] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16), uint8_t(message >> 24)};
  // The fourth byte only when the host set it: a short message has three.
  AppendBytes(out, bytes, bytes[3] ? 4 : 3);
}

void AppendLength(std::string& out, const TraceEvent& event) {
  // The length field is written apart from the bytes, whose number comes from byteCount.
  Append(out, " len=%" PRIu32, event.length);
  if (event.cut) out += " cut=1";
}

}  // namespace

const char* TraceKindName(TraceKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[index] : nullptr;
}

std::string FormatTraceEvent(const TraceEvent& event, uint64_t start) {
  std::string line;
  // An event stamped before the start shows as 0; the unsigned subtraction would otherwise wrap to
  // a huge time.
  const uint64_t since = event.time >= start ? event.time - start : 0;
  // Nanoseconds are truncated to microseconds: 1234567890 gives "1.234567".
  Append(line, "%" PRIu64 ".%06" PRIu64 " %" PRIu64 " T%u ", since / 1000000000u, since % 1000000000u / 1000u,
         event.sequence, event.thread);
  if (event.unit == CFlightRecorder::kNoUnit) {
    line += '-';
  } else {
    Append(line, "U%u", event.unit);
  }
  const char* name = TraceKindName(event.kind);
  line += ' ';
  line += name ? name : "?";
  switch (event.kind) {
    case TraceKind::kMidiInShort:
      AppendShortMessage(line, event.a);
      break;
    case TraceKind::kMidiInLong:
      AppendLength(line, event);
      AppendBytes(line, event.bytes, event.byteCount);
      break;
    case TraceKind::kMidiOutShort:
      Append(line, " r=%08" PRIX32, event.d);
      AppendShortMessage(line, event.a);
      break;
    case TraceKind::kMidiOutLong:
      Append(line, " r=%08" PRIX32, event.d);
      AppendLength(line, event);
      AppendBytes(line, event.bytes, event.byteCount);
      break;
    case TraceKind::kRefresh:
      Append(line, " flags=%" PRIu32 " cookie=%" PRIu32, event.a, event.b);
      break;
    case TraceKind::kLoad:
    case TraceKind::kSave:
      Append(line, " bytes=%" PRIu32 " r=%08" PRIX32, event.a, event.d);
      break;
    case TraceKind::kCreate:
      Append(line, " expansion=%" PRIu32, event.a);
      break;
    case TraceKind::kClock:
      // The high half is in b and the low half in a; eight padded digits each make one 64-bit hex
      // number.
      Append(line, " now=%08" PRIX32 "%08" PRIX32, event.b, event.a);
      break;
    case TraceKind::kLoadData:
      Append(line, " at=%" PRIu32, event.a);
      AppendLength(line, event);
      AppendBytes(line, event.bytes, event.byteCount);
      break;
    case TraceKind::kTransportStep:
      // Here d holds the high half of the amount and c the low half.
      Append(line, " backward=%" PRIu32 " format=%" PRIu32 " amount=%08" PRIX32 "%08" PRIX32, event.a, event.b,
             event.d, event.c);
      break;
    case TraceKind::kFunctionKey:
      Append(line, " key=%" PRIu32 " layer=%" PRIu32 " r=%08" PRIX32, event.a, event.b, event.d);
      break;
    case TraceKind::kHostCommand:
      Append(line, " id=%" PRIu32 " r=%08" PRIX32, event.a, event.d);
      break;
    case TraceKind::kHostCall: {
      HostCall call;
      line += ' ';
      // A call that cannot be unpacked still gets its line, with "?" in place of the call.
      line += UnpackHostCall(event, &call) ? FormatHostCall(call) : std::string("?");
      break;
    }
    default:
      break;
  }
  return line;
}

std::string FormatTrace(const TraceHeader& header, const std::vector<TraceEvent>& events) {
  std::string text;
  text.reserve(events.size() * 48 + 512);
  Append(text, "kx4410-trace %d\n", kTraceFormatVersion);
  text += "module " + header.module + "\n";
  text += "build " + header.build + "\n";
  text += "date " + header.date + "\n";
  Append(text, "level %" PRIu32 "\n", header.level);
  Append(text, "wire %" PRIu32 "\n", header.wireBytesPerSecond);
  const auto& host = header.host;
  Append(text, "host tracks=%" PRIu32 " auxes=%" PRIu32 " mains=%" PRIu32 " buses=%" PRIu32 " commands=%" PRIu32 "\n",
         host.strips[0], host.strips[1], host.strips[2], host.strips[4], host.commands);
  text += "saved " + header.reason + "\n";
  if (header.oneAtATime) Append(text, "entries one-at-a-time beside=%" PRIu64 "\n", header.entriesBeside);
  // Sequences count from 0, so the first one kept is also the number lost before it: a trace
  // starting at 200 reports "first 200 dropped 200". With no events left, everything recorded
  // counts as dropped.
  const uint64_t first = events.empty() ? header.recorded : events.front().sequence;
  Append(text, "events %" PRIu64 " first %" PRIu64 " dropped %" PRIu64 "\n", static_cast<uint64_t>(events.size()), first,
         first);
  text += "--\n";
  const uint64_t start = events.empty() ? 0 : events.front().time;
  for (const TraceEvent& event : events) {
    text += FormatTraceEvent(event, start);
    text += '\n';
  }
  return text;
}

#ifndef KX_MODULE_VERSION
// Used when the build defines no version of its own.
#define KX_MODULE_VERSION "0"
#endif
#ifndef KX_MODULE_BUILD
#define KX_MODULE_BUILD "unknown"
#endif

const char* ModuleVersionText() { return KX_MODULE_VERSION; }
const char* ModuleBuildText() { return KX_MODULE_BUILD; }
