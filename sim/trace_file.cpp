/*
 * Reads the text of a saved trace into a TraceFile and stops at the first line that does not fit.
 * ParseTrace goes line by line through a header with its keys in fixed order, a "--" line, and one
 * event per line. ParseEvent reads the five tokens common to all events, then picks a reader by
 * the event's kind. The small readers only answer false; ParseEvent puts that into words and
 * ParseTrace adds the line number.
 */
#include "sim/trace_file.h"

#include "host/host_call.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Counted without the line end; a line of exactly this length still passes.
constexpr size_t kLongestLine = 4096;

// Cuts at spaces only. A run of spaces counts as one and never yields an empty token, so callers
// can test the number of tokens but not the spacing.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// Accepts plain digits up to `limit` and writes *value only on success. Twenty characters are
// enough for the largest 64-bit number in decimal.
bool Number(const std::string& text, int base, uint64_t limit, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  // strtoull itself would skip leading blanks and take a sign or a "0x" prefix, so each character
  // is checked first.
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')));
    if (!digit) return false;
  }
  // strtoull reports overflow through errno and does not clear it on success, so an older error
  // would otherwise be taken for this one.
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || parsed > limit) return false;
  *value = parsed;
  return true;
}

bool U32(const std::string& text, int base, uint32_t* value) {
  uint64_t parsed = 0;
  if (!Number(text, base, 0xFFFFFFFFu, &parsed)) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

// Exactly two hex digits: "7" and "007" are both refused.
bool Byte(const std::string& text, uint8_t* value) {
  uint64_t parsed = 0;
  if (text.size() != 2 || !Number(text, 16, 0xFF, &parsed)) return false;
  *value = static_cast<uint8_t>(parsed);
  return true;
}

// "name=value" with the expected name.
bool Field(const std::string& token, const char* name, int base, uint32_t* value) {
  const size_t length = std::strlen(name);
  // The size test also refuses an empty value such as "len=", and makes sure the index of '=' is
  // inside the token.
  if (token.size() <= length + 1 || token.compare(0, length, name) != 0 || token[length] != '=') return false;
  return U32(token.substr(length + 1), base, value);
}

// A cursor over the tokens of one line, starting after those already read. It refers to the
// caller's vector, which must outlive it. Fields are taken in order, so each reader must ask for
// them in the order they are written.
class LineParser {
 public:
  LineParser(const std::vector<std::string>& tokens, size_t next) : tokens_(tokens), next_(next) {}
  bool Field(const char* name, int base, uint32_t* value) {
    // The token is used up even when it does not match, so a caller has to give up on false and
    // cannot try another name. The leading :: reaches the free function, which this member hides.
    return next_ < tokens_.size() && ::Field(tokens_[next_++], name, base, value);
  }
  // A missing flag is fine and leaves *cut alone. When present it must be "cut=1"; "cut=0" is
  // refused because an uncut message simply has no flag.
  bool OptionalCut(bool* cut) {
    uint32_t flag = 0;
    if (next_ < tokens_.size() && tokens_[next_].rfind("cut=", 0) == 0) {
      if (!::Field(tokens_[next_++], "cut", 10, &flag) || flag != 1) return false;
      *cut = true;
    }
    return true;
  }
  // The rest as bytes: exactly `count`, or between min and max.
  bool Bytes(uint32_t min, uint32_t max, uint8_t* out, uint32_t* count) {
    // Takes all the remaining tokens, so it must be the last read on a line, and `out` needs room
    // for `max` bytes. On failure some bytes may already be written, but the cursor has not moved.
    const size_t left = tokens_.size() - next_;
    if (left < min || left > max) return false;
    for (size_t i = 0; i < left; ++i)
      if (!Byte(tokens_[next_ + i], &out[i])) return false;
    *count = static_cast<uint32_t>(left);
    next_ = tokens_.size();
    return true;
  }
  bool Done() const { return next_ == tokens_.size(); }

 private:
  const std::vector<std::string>& tokens_;
  size_t next_;
};

bool ParseTime(const std::string& text, uint64_t* nanoseconds) {
  const size_t dot = text.find('.');
  // Exactly six decimals are required, because the digits are read as a whole number of
  // microseconds: with fewer, "1.5" would mean 5 microseconds.
  if (dot == std::string::npos || text.size() - dot - 1 != 6) return false;
  uint64_t seconds = 0, micros = 0;
  // For example "12.000345" gives 12 * 1000000000 + 345 * 1000 = 12000345000. The bound of 2^30
  // seconds keeps the product within 64 bits.
  if (!Number(text.substr(0, dot), 10, 1u << 30, &seconds) || !Number(text.substr(dot + 1), 10, 999999, &micros))
    return false;
  *nanoseconds = seconds * 1000000000u + micros * 1000u;
  return true;
}

bool KindByName(const std::string& name, TraceKind* kind) {
  // Value 0 is skipped, so its name is never accepted in a trace. Names come from TraceKindName,
  // so a kind it has a name for needs no second table here.
  for (size_t i = 1; i < static_cast<size_t>(TraceKind::kCount); ++i) {
    const char* known = TraceKindName(static_cast<TraceKind>(i));
    if (known && name == known) {
      *kind = static_cast<TraceKind>(i);
      return true;
    }
  }
  return false;
}

// The bytes of a short message as written: three, or four when the host set the fourth.
bool ShortMessage(LineParser& parser, uint32_t* message) {
  uint8_t bytes[4] = {};
  uint32_t count = 0;
  if (!parser.Bytes(3, 4, bytes, &count)) return false;
  // A fourth byte of 00 would give the same message as three bytes, so it is refused to keep one
  // spelling for each value.
  if (count == 4 && bytes[3] == 0) return false;
  *message = bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

// Reads "len=", an optional "cut=1" and then the bytes. Without the flag there must be exactly as
// many bytes as the length, or kMaxBytes if the length is larger.
bool LongBytes(LineParser& parser, TraceEvent* event) {
  if (!parser.Field("len", 10, &event->length) || !parser.OptionalCut(&event->cut)) return false;
  const uint32_t kept = event->length < TraceEvent::kMaxBytes ? event->length : TraceEvent::kMaxBytes;
  // A cut message keeps the most that fits, or nothing when the host's length was not believed.
  if (event->cut) {
    // Here the whole message would have fitted, so a cut one must come without bytes. The local
    // count leaves event->byteCount at its starting value.
    if (event->length <= TraceEvent::kMaxBytes && event->length != 0) {
      uint32_t count = 0;
      return parser.Bytes(0, 0, event->bytes, &count);
    }
    // Nothing in between is accepted: a length above kMaxBytes comes with either no bytes or all
    // kMaxBytes of them.
    return parser.Bytes(0, kept, event->bytes, &event->byteCount) &&
           (event->byteCount == 0 || event->byteCount == kept);
  }
  return parser.Bytes(kept, kept, event->bytes, &event->byteCount);
}

// What follows the unit: the event's own fields.
bool ParseFields(LineParser& parser, TraceEvent* event) {
  // The && chains fix the order of the fields. Kinds that end in message bytes need no Done, since
  // Bytes takes everything left. The answer "r" is read as hex into d, while the other numbers are
  // decimal.
  switch (event->kind) {
    case TraceKind::kMidiInShort:
      return ShortMessage(parser, &event->a);
    case TraceKind::kMidiInLong:
      return LongBytes(parser, event);
    case TraceKind::kMidiOutShort:
      return parser.Field("r", 16, &event->d) && ShortMessage(parser, &event->a);
    case TraceKind::kMidiOutLong:
      return parser.Field("r", 16, &event->d) && LongBytes(parser, event);
    case TraceKind::kRefresh:
      return parser.Field("flags", 10, &event->a) && parser.Field("cookie", 10, &event->b) && parser.Done();
    case TraceKind::kConnect:
    case TraceKind::kDisconnect:
    case TraceKind::kLoadStart:
    case TraceKind::kRelease:
      return parser.Done();
    case TraceKind::kCreate:
      return parser.Field("expansion", 10, &event->a) && event->a <= 1 && parser.Done();
    case TraceKind::kLoadData:
      // Written in whole pieces: never cut.
      return parser.Field("at", 10, &event->a) && LongBytes(parser, event) && !event->cut && event->length > 0;
    case TraceKind::kLoad:
    case TraceKind::kSave:
      return parser.Field("bytes", 10, &event->a) && parser.Field("r", 16, &event->d) && parser.Done();
    case TraceKind::kTransportStep: {
      uint32_t backward = 0;
      if (!parser.Field("backward", 10, &backward) || backward > 1 || !parser.Field("format", 10, &event->b))
        return false;
      // Goes through a local so that it can be limited to 0 or 1 before it is stored.
      event->a = backward;
      return true;  // the amount follows; checked by the caller
    }
    case TraceKind::kFunctionKey:
      return parser.Field("key", 10, &event->a) && parser.Field("layer", 10, &event->b) &&
             parser.Field("r", 16, &event->d) && parser.Done();
    case TraceKind::kHostCommand:
      return parser.Field("id", 10, &event->a) && parser.Field("r", 16, &event->d) && parser.Done();
    case TraceKind::kHostCall:
      return false;  // read from the rest of the line by the caller
    default:
      return false;
  }
}

// The 16 hex digits are one 64-bit value kept in two fields, the high half in b and the low half
// in a: "now=0000000100000002" gives b = 1 and a = 2.
bool ParseNow(const std::string& token, TraceEvent* event) {
  if (token.size() != 4 + 16 || token.compare(0, 4, "now=") != 0) return false;
  return U32(token.substr(4, 8), 16, &event->b) && U32(token.substr(12, 8), 16, &event->a);
}

// The same split as in ParseNow, but into d (high) and c (low), because a and b already hold the
// direction and the format of the step.
bool ParseAmount(const std::string& token, TraceEvent* event) {
  if (token.size() != 7 + 16 || token.compare(0, 7, "amount=") != 0) return false;
  return U32(token.substr(7, 8), 16, &event->d) && U32(token.substr(15, 8), 16, &event->c);
}

// Fills *event as it goes, so after false it is partly written and must be dropped. The returns
// use the comma operator: they set *problem and then answer false.
bool ParseEvent(const std::string& line, TraceEvent* event, std::string* problem) {
  const std::vector<std::string> tokens = Split(line);
  if (tokens.size() < 5) {
    *problem = "an event needs a time, sequence, thread, unit and name";
    return false;
  }
  if (!ParseTime(tokens[0], &event->time)) return *problem = "bad time \"" + tokens[0] + "\"", false;
  // The limit is half the 64-bit range, the same as for the counts and the first sequence in the
  // header.
  if (!Number(tokens[1], 10, UINT64_MAX / 2, &event->sequence)) return *problem = "bad sequence", false;
  uint32_t thread = 0;
  // Threads run from T1 to T255. T0 is refused, and anything higher would lose bits in the cast to
  // uint8_t.
  if (tokens[2].size() < 2 || tokens[2][0] != 'T' || !U32(tokens[2].substr(1), 10, &thread) || thread == 0 ||
      thread > 255)
    return *problem = "bad thread \"" + tokens[2] + "\"", false;
  event->thread = static_cast<uint8_t>(thread);
  // A "-" means the event belongs to no unit and keeps this value; otherwise U0 to U16 are
  // accepted.
  uint32_t unit = CFlightRecorder::kNoUnit;
  if (tokens[3] != "-" &&
      (tokens[3].size() < 2 || tokens[3][0] != 'U' || !U32(tokens[3].substr(1), 10, &unit) || unit > 16))
    return *problem = "bad unit \"" + tokens[3] + "\"", false;
  event->unit = static_cast<uint8_t>(unit);
  if (!KindByName(tokens[4], &event->kind)) return *problem = "unknown event \"" + tokens[4] + "\"", false;
  if (event->kind == TraceKind::kHostCall) {
    // Its answer may be a text with spaces: the rest of the line after the name.
    size_t at = 0;
    // Finds where the fifth token ends in the original line. Each search starts at the end of the
    // token before, with only spaces between, so the first match is the token itself even if its
    // text turns up again later.
    for (int i = 0; i < 5; ++i) {
      at = line.find(tokens[static_cast<size_t>(i)], at) + tokens[static_cast<size_t>(i)].size();
    }
    HostCall call;
    // Exactly one space is removed, and any further ones go to ParseHostCall as part of the text.
    // Its own problem text is kept if it gives one.
    if (at >= line.size() || line[at] != ' ' || !ParseHostCall(line.substr(at + 1), &call, problem)) {
      if (problem->empty()) *problem = "bad host call";
      return false;
    }
    event->a = static_cast<uint32_t>(call.method);
    event->d = call.result;
    // The call travels in the event's byte buffer in packed form. Length and byte count are made
    // equal, as the event holds all that was packed.
    event->byteCount = PackHostCall(call, event->bytes, TraceEvent::kMaxBytes);
    event->length = event->byteCount;
    return true;
  }
  // Has to be handled before ParseFields, which has no case for a clock event and would refuse it.
  if (event->kind == TraceKind::kClock) {
    if (tokens.size() != 6 || !ParseNow(tokens[5], event)) return *problem = "bad fields of " + tokens[4], false;
    return true;
  }
  if (event->kind == TraceKind::kTransportStep) {
    LineParser parser(tokens, 5);
    // Eight tokens are the five common ones, the direction, the format and the amount. ParseFields
    // takes the two in the middle, and the token count guarantees that tokens[7] exists.
    if (tokens.size() != 8 || !ParseFields(parser, event) || !ParseAmount(tokens[7], event))
      return *problem = "bad fields of " + tokens[4], false;
    return true;
  }
  LineParser parser(tokens, 5);
  if (!ParseFields(parser, event) || !parser.Done()) return *problem = "bad fields of " + tokens[4], false;
  return true;
}

// Takes the whole line with its "host" key, so the fields start at token 1. No field fills
// strips[3], which stays as the caller had it.
bool ParseHostCounts(const std::string& line, CFlightRecorder::HostCounts* counts) {
  const std::vector<std::string> tokens = Split(line);
  return tokens.size() == 6 && tokens[0] == "host" && Field(tokens[1], "tracks", 10, &counts->strips[0]) &&
         Field(tokens[2], "auxes", 10, &counts->strips[1]) && Field(tokens[3], "mains", 10, &counts->strips[2]) &&
         Field(tokens[4], "buses", 10, &counts->strips[4]) && Field(tokens[5], "commands", 10, &counts->commands);
}

}  // namespace

// Resets *trace first, so nothing from an earlier use survives. On false, *trace holds whatever
// was read before the fault and *error the reason; on true, *error is not written.
bool ParseTrace(const std::string& text, TraceFile* trace, TraceError* error) {
  *trace = TraceFile{};
  size_t lineNumber = 0;
  size_t position = 0;
  // lineNumber is that of the last line read, counted from 1. For a text that ends too early it
  // therefore names the final line there is.
  auto fail = [&](const std::string& message) {
    error->line = lineNumber;
    error->message = message;
    return false;
  };
  auto nextLine = [&](std::string* line) {
    if (position >= text.size()) return false;
    const size_t end = text.find('\n', position);
    if (end == std::string::npos) {
      // The module ends every line; a last line without its end was cut off.
      *line = text.substr(position);
      position = text.size();
      ++lineNumber;
      return true;
    }
    *line = text.substr(position, end - position);
    position = end + 1;
    ++lineNumber;
    return true;
  };

  std::string line;
  // The order is part of the format. The version comes first, so a trace of another format is
  // refused by its number before any later header line is judged.
  const char* const headerKeys[] = {"kx4410-trace", "module", "build", "date", "level", "wire", "host", "saved", "events"};
  for (const char* key : headerKeys) {
    if (!nextLine(&line)) return fail(std::string("truncated: the header ends before \"") + key + "\"");
    if (line.size() > kLongestLine) return fail("line too long");
    const size_t keyLength = std::strlen(key);
    if (std::strcmp(key, "events") == 0 && line.compare(0, 8, "entries ") == 0) {
      // Optional, before the count: how the module let host calls in.
      const std::vector<std::string> tokens = Split(line);
      if (tokens.size() != 3 || tokens[1] != "one-at-a-time" || tokens[2].compare(0, 7, "beside=") != 0 ||
          !Number(tokens[2].substr(7), 10, UINT64_MAX / 2, &trace->header.entriesBeside))
        return fail("bad entries line");
      trace->header.oneAtATime = true;
      // The loop is still at the "events" key, so that line has to be fetched here for the common
      // check below.
      if (!nextLine(&line)) return fail("truncated: the header ends before \"events\"");
      if (line.size() > kLongestLine) return fail("line too long");
    }
    // A key must be followed by a space and at least one character of value. The prefix test alone
    // would also accept a longer word that begins with the key.
    if (line.compare(0, keyLength, key) != 0 || line.size() <= keyLength + 1 || line[keyLength] != ' ')
      return fail(lineNumber == 1 ? "not a trace (no \"kx4410-trace\" line)" : std::string("expected \"") + key + "\"");
    const std::string value = line.substr(keyLength + 1);
    if (std::strcmp(key, "kx4410-trace") == 0) {
      uint32_t version = 0;
      if (!U32(value, 10, &version)) return fail("bad format version \"" + value + "\"");
      if (version != static_cast<uint32_t>(kTraceFormatVersion))
        return fail("a trace of format " + value + "; this replay reads format " + std::to_string(kTraceFormatVersion));
    } else if (std::strcmp(key, "module") == 0) {
      trace->header.module = value;
    } else if (std::strcmp(key, "build") == 0) {
      trace->header.build = value;
    } else if (std::strcmp(key, "date") == 0) {
      trace->header.date = value;
    } else if (std::strcmp(key, "level") == 0) {
      if (!U32(value, 10, &trace->header.level) || trace->header.level < 1 || trace->header.level > 2)
        return fail("bad level \"" + value + "\"");
    } else if (std::strcmp(key, "wire") == 0) {
      if (!U32(value, 10, &trace->header.wireBytesPerSecond)) return fail("bad wire rate \"" + value + "\"");
    } else if (std::strcmp(key, "host") == 0) {
      // Gets the whole line, unlike the other keys, because ParseHostCounts checks the key itself.
      if (!ParseHostCounts(line, &trace->header.host)) return fail("bad host counts");
    } else if (std::strcmp(key, "saved") == 0) {
      trace->header.reason = value;
    } else {
      const std::vector<std::string> tokens = Split(line);
      uint64_t dropped = 0;
      // The form is "events N first S dropped D". N and S are kept for the checks after the last
      // event; D must be a number but is not stored.
      if (tokens.size() != 6 || tokens[2] != "first" || tokens[4] != "dropped" ||
          !Number(tokens[1], 10, UINT64_MAX / 2, &trace->announcedEvents) ||
          !Number(tokens[3], 10, UINT64_MAX / 2, &trace->firstSequence) ||
          !Number(tokens[5], 10, UINT64_MAX / 2, &dropped))
        return fail("bad event count");
    }
  }
  if (!nextLine(&line)) return fail("truncated: no events");
  if (line != "--") return fail("expected \"--\" after the header");

  uint64_t previous = 0;
  while (nextLine(&line)) {
    if (line.size() > kLongestLine) return fail("line too long");
    // nextLine also hands over a last line without its end. What is left of it might still parse,
    // for example with a shorter number, so it is refused before parsing.
    if (position == text.size() && !text.empty() && text.back() != '\n') return fail("truncated: the last line is cut off");
    TraceEvent event;
    std::string problem;
    if (!ParseEvent(line, &event, &problem)) return fail(problem);
    // Only the module's own spelling of an event: what follows the time reads back the same.
    const std::string written = FormatTraceEvent(event, event.time);
    // The parse alone forgives repeated spaces and leading zeros; this comparison does not. Both
    // texts are taken from their first space on, which leaves out the time.
    if (written.substr(written.find(' ')) != line.substr(line.find(' '))) return fail("not written as the module writes");
    // Numbers must rise but may leave gaps. The first event has nothing to be compared with; it is
    // checked against the header at the end.
    if (!trace->events.empty() && event.sequence <= previous) return fail("sequence out of order");
    previous = event.sequence;
    // Tested before the event is added, so the list never grows past the announced count.
    if (trace->events.size() >= trace->announcedEvents) return fail("more events than the header announces");
    trace->events.push_back(event);
    // Kept in step with events: lines[i] is the line on which events[i] stands.
    trace->lines.push_back(lineNumber);
  }
  if (trace->events.size() != trace->announcedEvents)
    return fail("truncated: " + std::to_string(trace->announcedEvents) + " events announced, " +
                std::to_string(trace->events.size()) + " found");
  // An empty trace has no first event to compare, so the header's number is then left unchecked.
  if (!trace->events.empty() && trace->events.front().sequence != trace->firstSequence)
    return fail("the first event is not the one the header names");
  return true;
}
