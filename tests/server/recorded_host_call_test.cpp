#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/flight_recorder.h"
#include "host/host_call.h"
#include "platform/monotonic_clock.h"

namespace {

// Every method, with numbers of one to five bytes, a float, a time and texts that end in the
// ring's first slot, on its border and in later ones: what the ring gives back is what was
// recorded, and its text reads back the same.
TEST(RecordedHostCall, ComesBackFromTheRingAsItWasMadeForEveryMethod) {
  ManualClock clock(1000);
  CFlightRecorder recorder(clock, 2, 1024);
  const uint32_t numbers[] = {0, 5, 127, 128, 300, 70000, 0xFFFFFFFFu};
  const size_t textSizes[] = {0, 1, 4, 8, 12, 13, 40, 53, 54, HostCall::kMaxText};
  std::vector<HostCall> calls;
  for (int m = 1; m < static_cast<int>(HostCallMethod::kCount); ++m) {
    for (size_t variant = 0; variant < std::size(textSizes); ++variant) {
      HostCall call;
      call.method = static_cast<HostCallMethod>(m);
      for (int i = 0; i < HostCall::kMaxArguments; ++i) call.arguments[i] = numbers[(variant + i) % std::size(numbers)];
      const HostMethodInfo* info = FindHostMethod(call.method);
      for (int i = 0; i < info->argumentCount; ++i)
        if (info->floatArguments & (1u << i)) call.arguments[i] = 0xBF400000u + static_cast<uint32_t>(variant);  // -0.75...
      call.time.format = numbers[variant % std::size(numbers)];
      call.time.reserved = 0;
      for (int i = 0; i < 8; ++i) call.time.position[i] = static_cast<uint8_t>(variant * 31 + i);
      call.number = numbers[(variant + 3) % std::size(numbers)];
      call.length = static_cast<uint32_t>(textSizes[variant] + variant);
      for (size_t i = 0; i < textSizes[variant]; ++i) call.text.push_back(static_cast<char>(i % 5 == 4 ? '"' : 'a' + i % 26));
      call.result = variant % 2 ? 0x80004005u : 0;
      calls.push_back(call);
      RecordHostCall(recorder, call);
    }
  }
  const std::vector<TraceEvent> events = recorder.Snapshot();
  ASSERT_EQ(events.size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string made = FormatHostCall(calls[i]);
    HostCall back;
    ASSERT_TRUE(UnpackHostCall(events[i], &back)) << made;
    EXPECT_EQ(FormatHostCall(back), made);
    uint8_t packed[TraceEvent::kMaxBytes];
    EXPECT_EQ(events[i].byteCount, PackHostCall(calls[i], packed, sizeof packed)) << made;
    HostCall parsed;
    std::string problem;
    ASSERT_TRUE(ParseHostCall(made, &parsed, &problem)) << made << ": " << problem;
    EXPECT_EQ(FormatHostCall(parsed), made);
  }
}

}  // namespace
