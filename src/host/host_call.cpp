/*
 * Turns a host call into ring words, packed bytes and a line of text, and turns the bytes and the
 * text back into a call. A table row per method says which arguments, time and answer it carries,
 * and the conversions walk that row in a fixed order, so the packed form needs no field tags.
 * RecordHostCall stores plain words and RepackUnits packs them when the ring is read;
 * UnpackHostCall decodes those bytes. FormatHostCall and ParseHostCall go to and from a trace
 * line. The functions share no state but the constant table.
 */
#include "host/host_call.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Bit i stands for argument i, counted from 0: kF(4) is 16 and marks "value" in SetParam and
// GetParamText.
constexpr uint8_t kF(int i) { return static_cast<uint8_t>(1u << i); }

// Indexed by HostCallMethod, so the rows must stand in the enum's order; row 0 holds kNone's place
// and has a null name. Method and argument names are part of the trace line: after a rename,
// ParseHostCall refuses lines written under the old name.
const HostMethodInfo kMethods[] = {
    {nullptr, 0, {}, 0, false, HostAnswer::kNone},
    {"GetStripCount", 1, {"kind"}, 0, false, HostAnswer::kNumber},
    {"GetStripName", 3, {"kind", "strip", "size"}, 0, false, HostAnswer::kText},
    {"GetParamName", 5, {"kind", "strip", "type", "number", "size"}, 0, false, HostAnswer::kText},
    {"SetParam", 6, {"kind", "strip", "type", "number", "value", "touch"}, kF(4), false, HostAnswer::kNone},
    {"GetParam", 4, {"kind", "strip", "type", "number"}, 0, false, HostAnswer::kFloat},
    {"GetParamText", 6, {"kind", "strip", "type", "number", "value", "size"}, kF(4), false, HostAnswer::kText},
    {"TouchParam", 5, {"kind", "strip", "type", "number", "flag"}, 0, false, HostAnswer::kNone},
    {"SetArm", 5, {"kind", "strip", "type", "number", "flag"}, 0, false, HostAnswer::kNone},
    {"GetArm", 4, {"kind", "strip", "type", "number"}, 0, false, HostAnswer::kNumber},
    {"SetTransportState", 2, {"state", "flag"}, 0, false, HostAnswer::kNone},
    {"GetTransportState", 1, {"state"}, 0, false, HostAnswer::kNumber},
    {"SetTime", 1, {"which"}, 0, true, HostAnswer::kNone},
    {"GetTime", 2, {"which", "format"}, 0, false, HostAnswer::kTime},
    {"GetCommandCount", 0, {}, 0, false, HostAnswer::kNumber},
    {"GetCommandInfo", 2, {"index", "size"}, 0, false, HostAnswer::kIdAndText},
    {"DoCommand", 1, {"id"}, 0, false, HostAnswer::kNone},
    {"SendKey", 2, {"key", "action"}, 0, false, HostAnswer::kNone},
    {"KeyboardCommand", 1, {"value"}, 0, false, HostAnswer::kNone},
    {"RequestRefresh", 1, {"cookie"}, 0, false, HostAnswer::kNone},
    {"RequestFullRefresh", 1, {"reserved"}, 0, false, HostAnswer::kNone},
};
// Checks the number of rows, not their order: a new method needs its row at the same place as its
// enum value.
static_assert(sizeof kMethods / sizeof kMethods[0] == static_cast<size_t>(HostCallMethod::kCount), "every method");

// The most a call packs into: every argument and number at five bytes, the time, the whole text.
constexpr uint32_t kMostPacked = HostCall::kMaxArguments * 5 + sizeof(HostTimeRecord) + 2 * 5 + HostCall::kMaxText;
static_assert(kMostPacked <= TraceEvent::kMaxBytes, "a recorded call is never cut");

// Numbers as 7 bits a byte, low first: the arguments of most calls are small. Unchecked: the
// buffer holds kMostPacked bytes.
class Writer {
 public:
  explicit Writer(uint8_t* bytes) : start_(bytes), next_(bytes) {}
  void U32(uint32_t value) {
    // Seven bits go into each byte, and a set top bit says that more follow: 300 becomes AC 02. A
    // value with all 32 bits in use takes five bytes, the figure kMostPacked counts with.
    while (value >= 0x80) {
      *next_++ = static_cast<uint8_t>(value | 0x80);
      value >>= 7;
    }
    *next_++ = static_cast<uint8_t>(value);
  }
  // For float bits, which are seldom small numbers: 0.75 is 3F400000, four bytes here but five
  // through U32.
  void Raw32(uint32_t value) { Put(&value, 4); }
  void Put(const void* data, uint32_t size) {
    std::memcpy(next_, data, size);
    next_ += size;
  }
  uint32_t Used() const { return static_cast<uint32_t>(next_ - start_); }

 private:
  uint8_t* start_;
  uint8_t* next_;
};

// The call's bytes into kMostPacked bytes.
uint32_t PackInto(const HostMethodInfo& info, const HostCall& call, uint8_t* bytes) {
  // The order of writing is the format: arguments, time, number, length, text. UnpackHostCall has
  // to read in this same order, as nothing in the bytes names a field.
  Writer out(bytes);
  for (int i = 0; i < info.argumentCount; ++i) {
    if (info.floatArguments & (1u << i)) {
      out.Raw32(call.arguments[i]);
    } else {
      out.U32(call.arguments[i]);
    }
  }
  if (info.timeArgument || info.answer == HostAnswer::kTime) out.Put(&call.time, sizeof call.time);
  switch (info.answer) {
    case HostAnswer::kNumber:
      out.U32(call.number);
      break;
    case HostAnswer::kFloat:
      out.Raw32(call.number);
      break;
    case HostAnswer::kIdAndText:
      out.U32(call.number);
      [[fallthrough]];
    case HostAnswer::kText:
      // The length is the one the host wrote back and can differ from the count of bytes kept, so
      // it does not delimit the text. The text comes last for that reason: the reader takes
      // whatever remains.
      out.U32(call.length);
      out.Put(call.text.data(), call.text.size() < HostCall::kMaxText ? static_cast<uint32_t>(call.text.size())
                                                                      : HostCall::kMaxText);
      break;
    default:
      break;
  }
  return out.Used();
}

// Reads what Writer wrote, within a known size. used_ must not pass size_, or the subtractions in
// Get and Left would wrap; Skip does not check, so its caller stays within Left().
class Reader {
 public:
  Reader(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}
  bool U32(uint32_t* value) {
    uint64_t result = 0;
    // Shifts 0 to 28 allow five bytes; a fifth byte that still announces another ends the loop and
    // fails.
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t byte = 0;
      if (!Get(&byte, 1)) return false;
      result |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) {
        // Five groups can hold 35 bits, hence the 64-bit sum. FF FF FF FF 0F is the largest value
        // taken; with 1F as the last byte it no longer fits 32 bits and is refused.
        if (result > 0xFFFFFFFFu) return false;
        *value = static_cast<uint32_t>(result);
        return true;
      }
    }
    return false;
  }
  bool Raw32(uint32_t* value) { return Get(value, 4); }
  bool Get(void* data, uint32_t size) {
    if (size_ - used_ < size) return false;
    std::memcpy(data, bytes_ + used_, size);
    used_ += size;
    return true;
  }
  uint32_t Left() const { return size_ - used_; }
  const uint8_t* Here() const { return bytes_ + used_; }
  void Skip(uint32_t size) { used_ += size; }

 private:
  const uint8_t* bytes_;
  uint32_t size_;
  uint32_t used_ = 0;
};

// memcpy moves the bits without a conversion; reading them through a float pointer would break the
// language's aliasing rules.
float AsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

void AppendFloat(std::string& out, uint32_t bits) {
  char text[32];
  // Nine digits give the float back exactly.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(AsFloat(bits)));
  out += text;
}

// Writes 30 characters: "time=", the format as 8 hex digits, a colon, then two digits for each
// position byte. ParseTime insists on this length and layout, so the two change together.
void AppendTime(std::string& out, const HostTimeRecord& time) {
  char text[48];
  std::snprintf(text, sizeof text, "time=%08" PRIX32 ":", time.format);
  out += text;
  for (uint8_t byte : time.position) {
    std::snprintf(text, sizeof text, "%02X", byte);
    out += text;
  }
}

void AppendQuoted(std::string& out, const HostText& text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    // Made unsigned first: where char is signed, the byte E9 would otherwise widen to a negative
    // int and not print as two digits.
    const unsigned char c = static_cast<unsigned char>(text.chars[i]);
    // Everything else is escaped, a quote as \x22 and a line feed as \x0A. The text thus stays on
    // one line and the only bare quotes are the two around it, which ParseHostCall relies on to
    // find where it starts.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  out += '"';
}

bool ParseU32(const std::string& text, int base, uint32_t* value) {
  // Ten characters are enough for 4294967295. Empty text is refused here because strtoull would
  // stop at the terminator and pass the end check below; a minus sign, because strtoull would
  // negate the value into a huge one instead of failing.
  if (text.empty() || text.size() > 10 || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseFloat(const std::string& text, uint32_t* bits) {
  // An empty string would pass the end check below as zero, so it is refused first. What "%.9g"
  // prints for infinity and NaN is read as well.
  if (text.empty() || text.size() > 40) return false;
  errno = 0;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (*end != '\0') return false;
  *bits = FloatBits(value);
  return true;
}

// Upper case only, as the formatting functions write it; -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseTime(const std::string& token, HostTimeRecord* time) {
  // The length is tested first, which keeps the fixed indexes in range: the format at 5 to 12, the
  // colon at 13, the position's 16 digits from 14 on.
  if (token.size() != 5 + 8 + 1 + 16 || token.compare(0, 5, "time=") != 0 || token[13] != ':') return false;
  if (!ParseU32(token.substr(5, 8), 16, &time->format)) return false;
  for (int i = 0; i < 8; ++i) {
    const int high = HexDigit(token[14 + 2 * i]), low = HexDigit(token[15 + 2 * i]);
    if (high < 0 || low < 0) return false;
    time->position[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

bool ParseQuoted(const std::string& text, HostText* out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  out->clear();
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    // AppendQuoted escapes quotes, so a bare one between the outer two means the line was not
    // written by it.
    if (c == '"') return false;
    if (c != '\\') {
      // Text beyond the capacity fails the parse, where HostText::assign would quietly keep the
      // first part.
      if (!out->push_back(c)) return false;
      continue;
    }
    // An escape takes four characters. If it is one short, i + 3 lands on the closing quote and
    // passes this bound, and HexDigit then refuses the quote.
    if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
    const int high = HexDigit(text[i + 2]), low = HexDigit(text[i + 3]);
    if (high < 0 || low < 0) return false;
    if (!out->push_back(static_cast<char>(high << 4 | low))) return false;
    i += 3;
  }
  return out->size() <= HostCall::kMaxText;
}

// Splits at runs of spaces, so doubled, leading or trailing spaces yield no empty tokens.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

bool NamedValue(const std::string& token, const char* name, std::string* value) {
  const size_t length = std::strlen(name);
  // The size test also refuses an empty value: "kind=" fails, while "kind=0" gives "0".
  if (token.size() <= length + 1 || token.compare(0, length, name) != 0 || token[length] != '=') return false;
  *value = token.substr(length + 1);
  return true;
}

}  // namespace

const HostMethodInfo* FindHostMethod(HostCallMethod method) {
  const auto index = static_cast<size_t>(method);
  // Null for kNone and for values past the table. Callers use this as their check of a method
  // number read from an event or a line.
  if (index == 0 || index >= static_cast<size_t>(HostCallMethod::kCount)) return nullptr;
  return &kMethods[index];
}

HostCallMethod HostMethodByName(const std::string& name) {
  // Starts at 1 because row 0 has a null name, which must not be compared with a string.
  for (size_t i = 1; i < static_cast<size_t>(HostCallMethod::kCount); ++i)
    if (name == kMethods[i].name) return static_cast<HostCallMethod>(i);
  return HostCallMethod::kNone;
}

uint32_t PackHostCall(const HostCall& call, uint8_t* bytes, uint32_t capacity) {
  const HostMethodInfo* info = FindHostMethod(call.method);
  if (!info) return 0;
  // Writer checks no bounds, so the call is packed into a buffer of the largest size and only then
  // copied as far as the capacity goes. A short capacity cuts from the end, where the text of a
  // text answer is.
  uint8_t packed[kMostPacked];
  const uint32_t size = std::min(PackInto(*info, call, packed), capacity);
  std::memcpy(bytes, packed, size);
  return size;
}

bool UnpackHostCall(const TraceEvent& event, HostCall* call) {
  *call = HostCall{};
  call->method = static_cast<HostCallMethod>(event.a);
  call->result = event.d;
  const HostMethodInfo* info = FindHostMethod(call->method);
  // The method and result are already set, so after a false return the call is only partly filled.
  // A cut event is refused because its bytes may not be the whole call.
  if (!info || event.cut) return false;
  Reader in(event.bytes, event.byteCount);
  for (int i = 0; i < info->argumentCount; ++i) {
    const bool read = (info->floatArguments & (1u << i)) ? in.Raw32(&call->arguments[i]) : in.U32(&call->arguments[i]);
    if (!read) return false;
  }
  if ((info->timeArgument || info->answer == HostAnswer::kTime) && !in.Get(&call->time, sizeof call->time)) return false;
  switch (info->answer) {
    case HostAnswer::kNumber:
      if (!in.U32(&call->number)) return false;
      break;
    case HostAnswer::kFloat:
      if (!in.Raw32(&call->number)) return false;
      break;
    case HostAnswer::kIdAndText:
      if (!in.U32(&call->number)) return false;
      [[fallthrough]];
    case HostAnswer::kText:
      // The remaining bytes are the text. More than kMaxText is an error here, since assign would
      // shorten it without a sign.
      if (!in.U32(&call->length) || in.Left() > HostCall::kMaxText) return false;
      call->text.assign(reinterpret_cast<const char*>(in.Here()), in.Left());
      in.Skip(in.Left());
      break;
    default:
      break;
  }
  // Bytes left over mean that they were packed for another method or layout, even if each field
  // could be read.
  return in.Left() == 0;
}

namespace {

bool HasNumber(HostAnswer answer) {
  return answer == HostAnswer::kNumber || answer == HostAnswer::kFloat || answer == HostAnswer::kIdAndText;
}
bool HasText(HostAnswer answer) { return answer == HostAnswer::kText || answer == HostAnswer::kIdAndText; }
bool HasTime(const HostMethodInfo& info) { return info.timeArgument || info.answer == HostAnswer::kTime; }

// A call's units in the ring: its arguments, the time (four), the number, the text's length.
void RepackUnits(TraceEvent& event, const uint32_t* units, uint32_t count, const uint8_t* text, uint32_t textSize) {
  HostCall call;
  call.method = static_cast<HostCallMethod>(event.a);
  call.result = event.d;
  const HostMethodInfo* info = FindHostMethod(call.method);
  uint32_t next = 0;
  bool missing = false;
  // Once the units run out, the remaining fields become 0 and `missing` is remembered, so the
  // event is still built but ends up marked cut.
  auto take = [&]() -> uint32_t {
    if (next < count) return units[next++];
    missing = true;
    return 0;
  };
  if (info) {
    for (int i = 0; i < info->argumentCount; ++i) call.arguments[i] = take();
    if (HasTime(*info)) {
      uint32_t time[4];
      for (uint32_t& word : time) word = take();
      std::memcpy(&call.time, time, sizeof call.time);
    }
    if (HasNumber(info->answer)) call.number = take();
    if (HasText(info->answer)) {
      call.length = take();
      call.text.assign(reinterpret_cast<const char*>(text), textSize);
    }
  }
  // An unknown method packs to 0 bytes and is marked cut below, which makes UnpackHostCall refuse
  // the event.
  event.length = event.byteCount = PackHostCall(call, event.bytes, TraceEvent::kMaxBytes);
  // Units the method does not have, or too few: not the call that was made.
  event.cut = !info || missing || next != count;
}

}  // namespace

void RecordHostCall(CFlightRecorder& recorder, const HostCall& call) {
  const HostMethodInfo* info = FindHostMethod(call.method);
  if (!info) return;
  // Packed when the ring is read, not here: this is every host call's cost at the full level.
  uint32_t units[CFlightRecorder::kMaxUnits];
  static_assert(HostCall::kMaxArguments + 4 + 2 <= CFlightRecorder::kMaxUnits, "a call's units fit");
  static_assert(4 * CFlightRecorder::kMaxUnits + HostCall::kMaxText <= TraceEvent::kMaxBytes, "and its text");
  // All six are copied, used or not; `count` then starts at the method's own number, so later
  // units overwrite the surplus. GetParam with 0, 3, 1, 2 answered by 0.75 ends as 0, 3, 1, 2,
  // 3F400000 and a count of 5.
  for (int i = 0; i < HostCall::kMaxArguments; ++i) units[i] = call.arguments[i];
  uint32_t count = static_cast<uint32_t>(info->argumentCount);
  if (HasTime(*info)) {
    // From here the order is time, number, length, and RepackUnits takes the units back in just
    // that order; a change in one needs the same change in the other.
    std::memcpy(units + count, &call.time, sizeof call.time);
    count += 4;
  }
  if (HasNumber(info->answer)) units[count++] = call.number;
  const bool text = HasText(info->answer);
  if (text) units[count++] = call.length;
  const uint32_t textSize = text ? static_cast<uint32_t>(std::min<size_t>(call.text.size(), HostCall::kMaxText)) : 0;
  // The method and the result travel as the event's a and d, outside the units, because
  // RepackUnits needs the method before it can tell what the units mean.
  recorder.RecordUnits(TraceKind::kHostCall, CFlightRecorder::kNoUnit, units, count, call.text.data(), textSize,
                       static_cast<uint32_t>(call.method), call.result, &RepackUnits);
}

std::string FormatHostCall(const HostCall& call) {
  const HostMethodInfo* info = FindHostMethod(call.method);
  // ParseHostCall does not read this back: "?" is no method's name.
  if (!info) return "?";
  std::string out = info->name;
  char text[48];
  for (int i = 0; i < info->argumentCount; ++i) {
    out += ' ';
    out += info->argumentNames[i];
    out += '=';
    if (info->floatArguments & (1u << i)) {
      AppendFloat(out, call.arguments[i]);
    } else {
      std::snprintf(text, sizeof text, "%" PRIu32, call.arguments[i]);
      out += text;
    }
  }
  // A time that is an argument stands before the result; a time that is the answer comes after the
  // arrow.
  if (info->timeArgument) {
    out += ' ';
    AppendTime(out, call.time);
  }
  // Always eight hex digits, which ParseHostCall requires.
  std::snprintf(text, sizeof text, " r=%08" PRIX32, call.result);
  out += text;
  switch (info->answer) {
    case HostAnswer::kNumber:
      std::snprintf(text, sizeof text, " -> %" PRIu32, call.number);
      out += text;
      break;
    case HostAnswer::kFloat:
      out += " -> ";
      AppendFloat(out, call.number);
      break;
    case HostAnswer::kTime:
      out += " -> ";
      AppendTime(out, call.time);
      break;
    case HostAnswer::kIdAndText:
      std::snprintf(text, sizeof text, " -> id=%" PRIu32 " length=%" PRIu32 " ", call.number, call.length);
      out += text;
      AppendQuoted(out, call.text);
      break;
    case HostAnswer::kText:
      std::snprintf(text, sizeof text, " -> length=%" PRIu32 " ", call.length);
      out += text;
      AppendQuoted(out, call.text);
      break;
    default:
      break;
  }
  return out;
}

bool ParseHostCall(const std::string& fields, HostCall* call, std::string* problem) {
  *call = HostCall{};
  // A text answer is the rest of the line, spaces and all.
  const size_t quote = fields.find('"');
  // Only the part before the first quote is split into tokens, so spaces within the text survive.
  // No name or number written by FormatHostCall contains a quote.
  const std::string head = quote == std::string::npos ? fields : fields.substr(0, quote);
  const std::vector<std::string> tokens = Tokens(head);
  // The comma expression stores the reason and then returns false; `problem` must therefore not be
  // null. The call may be partly filled by the time a later check fails.
  if (tokens.empty()) return *problem = "a host call needs a method", false;
  call->method = HostMethodByName(tokens[0]);
  const HostMethodInfo* info = FindHostMethod(call->method);
  if (!info) return *problem = "unknown host method \"" + tokens[0] + "\"", false;
  size_t next = 1;
  std::string value;
  for (int i = 0; i < info->argumentCount; ++i) {
    // Arguments must come complete and in the table's order. The bound is tested before `next`
    // moves, so a line that ends early fails without reading past the tokens.
    if (next >= tokens.size() || !NamedValue(tokens[next++], info->argumentNames[i], &value))
      return *problem = std::string("expected ") + info->argumentNames[i], false;
    const bool ok = (info->floatArguments & (1u << i)) ? ParseFloat(value, &call->arguments[i])
                                                        : ParseU32(value, 10, &call->arguments[i]);
    if (!ok) return *problem = std::string("bad ") + info->argumentNames[i], false;
  }
  if (info->timeArgument && (next >= tokens.size() || !ParseTime(tokens[next++], &call->time)))
    return *problem = "bad time", false;
  if (next >= tokens.size() || !NamedValue(tokens[next++], "r", &value) || value.size() != 8 ||
      !ParseU32(value, 16, &call->result))
    return *problem = "bad result", false;
  const bool answers = info->answer != HostAnswer::kNone;
  // A method without an answer must end at its result; a further token or a quoted text is an
  // error.
  if (!answers) return next == tokens.size() && quote == std::string::npos ? true : (*problem = "unexpected answer", false);
  if (next >= tokens.size() || tokens[next++] != "->") return *problem = "expected \"->\"", false;
  bool ok = false;
  switch (info->answer) {
    case HostAnswer::kNumber:
      // The value must be the last token, so trailing words are refused; the other answers are
      // held to the same rule.
      ok = next + 1 == tokens.size() && ParseU32(tokens[next], 10, &call->number);
      break;
    case HostAnswer::kFloat:
      ok = next + 1 == tokens.size() && ParseFloat(tokens[next], &call->number);
      break;
    case HostAnswer::kTime:
      ok = next + 1 == tokens.size() && ParseTime(tokens[next], &call->time);
      break;
    case HostAnswer::kIdAndText:
      ok = next + 2 == tokens.size() && NamedValue(tokens[next], "id", &value) && ParseU32(value, 10, &call->number) &&
           NamedValue(tokens[next + 1], "length", &value) && ParseU32(value, 10, &call->length);
      break;
    case HostAnswer::kText:
      ok = next + 1 == tokens.size() && NamedValue(tokens[next], "length", &value) && ParseU32(value, 10, &call->length);
      break;
    default:
      break;
  }
  const bool text = info->answer == HostAnswer::kText || info->answer == HostAnswer::kIdAndText;
  // An empty text still needs its pair of quotes, and an answer of another kind may have none.
  if (ok && text) ok = quote != std::string::npos && ParseQuoted(fields.substr(quote), &call->text);
  if (ok && !text) ok = quote == std::string::npos;
  if (!ok) *problem = "bad answer";
  return ok;
}
