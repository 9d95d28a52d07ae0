// One host call as the full trace level keeps it: the method, its arguments and the host's
// answer, packed into a trace event's bytes, and its line in a trace file.
#pragma once

#include <cstdint>
#include <string>

#include "host/flight_recorder.h"
#include "host/host_interfaces.h"

enum class HostCallMethod : uint8_t {
  kNone = 0,
  kGetStripCount,
  kGetStripName,
  kGetParamName,
  kSetParam,
  kGetParam,
  kGetParamText,
  kTouchParam,
  kSetArm,
  kGetArm,
  kSetTransportState,
  kGetTransportState,
  kSetTime,
  kGetTime,
  kGetCommandCount,
  kGetCommandInfo,
  kDoCommand,
  kSendKey,
  kKeyboardCommand,
  kRequestRefresh,
  kRequestFullRefresh,
  kCount
};

// What the host gives back besides the result.
enum class HostAnswer : uint8_t { kNone, kNumber, kFloat, kText, kIdAndText, kTime };

// A text the host wrote, kept in place: recording a call allocates nothing.
struct HostText {
  static constexpr uint32_t kCapacity = 160;
  // Only the first `count` are ever read: a call made costs no clearing of the rest.
  HostText() {}
  char chars[kCapacity];
  uint32_t count = 0;

  const char* data() const { return chars; }
  size_t size() const { return count; }
  void clear() { count = 0; }
  // Keeps what fits.
  void assign(const char* text, size_t length) {
    count = static_cast<uint32_t>(length < kCapacity ? length : kCapacity);
    for (uint32_t i = 0; i < count; ++i) chars[i] = text[i];
  }
  bool push_back(char c) {
    if (count >= kCapacity) return false;
    chars[count++] = c;
    return true;
  }
};

struct HostCall {
  static constexpr int kMaxArguments = 6;
  static constexpr uint32_t kMaxText = HostText::kCapacity;

  HostCallMethod method = HostCallMethod::kNone;
  uint32_t arguments[kMaxArguments] = {};  // a float argument by its bits
  HostTimeRecord time{};                   // SetTime's argument, GetTime's answer
  uint32_t number = 0;                     // kNumber, the float's bits, or the command id
  uint32_t length = 0;                     // the length the host wrote back for a text
  HostText text;                           // the text as far as it was terminated in the buffer
  uint32_t result = 0;
};

struct HostMethodInfo {
  const char* name;
  int argumentCount;
  const char* argumentNames[HostCall::kMaxArguments];
  uint8_t floatArguments;  // bit i: argument i is a float
  bool timeArgument;
  HostAnswer answer;
};

const HostMethodInfo* FindHostMethod(HostCallMethod method);
HostCallMethod HostMethodByName(const std::string& name);

// The event's bytes for a call; false when the call does not fit (the text is then cut to fit).
uint32_t PackHostCall(const HostCall& call, uint8_t* bytes, uint32_t capacity);
// Reads back what PackHostCall wrote for event.a's method; false for bytes that do not fit it.
bool UnpackHostCall(const TraceEvent& event, HostCall* call);

void RecordHostCall(CFlightRecorder& recorder, const HostCall& call);

// The event's fields after its name: "GetParam kind=0 ... r=00000000 -> 0.75".
std::string FormatHostCall(const HostCall& call);
// The inverse, for the replay; false with a reason for a line that is not a call.
bool ParseHostCall(const std::string& fields, HostCall* call, std::string* problem);
