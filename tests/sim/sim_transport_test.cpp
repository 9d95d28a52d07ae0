/*
 * Checks the simulated transport from both sides: through the IHostTransport interface a module
 * would query from SimHost, and directly on SimTransport. Positions are set in one form and read
 * back in another, so the conversions between measure:beat:tick, ticks and seconds are tested
 * against each other. Other tests cover stored positions, state flags and the clock that advances
 * the position.
 */
#include "sim/sim_transport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host_query.h"

namespace {

// Copies the value out with memcpy because the position field is raw storage, where a cast pointer
// could break alignment or aliasing rules. The caller keeps the offset plus the size of T inside
// the field.
template <typename T>
T At(const HostTimeRecord& record, size_t offset) {
  T value;
  std::memcpy(&value, record.position + offset, sizeof value);
  return value;
}

// 5:3:120 is 4 measures, 2 beats and 120 ticks: 17400 ticks, 9.0625 s at 120 bpm.
TEST(SimTransport, GetTimeAnswersEveryFormat) {
  SimHost host;
  host.Transport().SetPosition({5, 3, 120});
  ASSERT_EQ(host.Transport().PositionTicks(), 17400);
  ComPtr<IHostTransport> transport = QueryHost<IHostTransport>(host, IID_IHostTransport);
  HostTimeRecord record{};
  for (DWORD format = 1; format <= 6; ++format) {
    SCOPED_TRACE(format);
    // Refills the record with a pattern on each pass, so a value left by the previous format or a
    // field GetTime did not write cannot pass as a right answer.
    std::memset(&record, 0xAA, sizeof record);
    record.format = format;
    ASSERT_EQ(transport->GetTime(0, &record), S_OK);
    EXPECT_EQ(record.format, format);
    switch (format) {
      case 1:
        EXPECT_DOUBLE_EQ(At<double>(record, 0), 9.0625);
        break;
      case 2:
        // 9.0625 s times 44100 is 399656.25, and the fraction is dropped. Case 4 likewise turns
        // 9062.5 ms into 9062.
        EXPECT_EQ(At<int64_t>(record, 0), 399656);
        break;
      case 3:
        EXPECT_EQ(At<int32_t>(record, 0), 17400);
        break;
      case 4:
        EXPECT_EQ(At<int64_t>(record, 0), 9062);
        break;
      case 5:
        // The three fields are packed with different widths: the measure takes bytes 0 to 3, the
        // beat 4 and 5, the tick 6 and 7.
        EXPECT_EQ(At<int32_t>(record, 0), 5);
        EXPECT_EQ(At<int16_t>(record, 4), 3);
        EXPECT_EQ(At<int16_t>(record, 6), 120);
        break;
      case 6:
        EXPECT_EQ(At<int32_t>(record, 4), 271);
        EXPECT_EQ(At<int32_t>(record, 0), 0);
        break;
    }
  }
  record.format = 7;
  EXPECT_EQ(transport->GetTime(0, &record), E_INVALIDARG);
  EXPECT_EQ(transport->GetTime(0, nullptr), E_POINTER);
}

TEST(SimTransport, SetTimeNormalisesMeasureBeatTickAndKeepsTheRawRecord) {
  const struct {
    Mbt sent;
    Mbt position;
  } cases[] = {
      {{5, 0, 0}, {4, 4, 0}},     {{5, 5, 0}, {6, 1, 0}}, {{1, 1, -50}, {1, 1, 0}},
      {{5, 3, 220}, {5, 3, 220}}, {{0, 1, 0}, {1, 1, 0}}, {{5, 3, 1000}, {5, 4, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sent.measure << ":" << c.sent.beat << ":" << c.sent.tick);
    // A new host for each case keeps the log at exactly one call.
    SimHost host;
    ComPtr<IHostTransport> transport = QueryHost<IHostTransport>(host, IID_IHostTransport);
    HostTimeRecord record = SimTransport::MakeMbtRecord(c.sent);
    ASSERT_EQ(transport->SetTime(0, &record), S_OK);
    EXPECT_EQ(host.Transport().Position(), c.position);
    const std::vector<SetTimeCall> log = host.Transport().SetTimeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(SimTransport::ReadMbt(log[0].record), c.sent);
  }
}

TEST(SimTransport, StoredPositionsTakeAnyFormat) {
  SimHost host;
  ComPtr<IHostTransport> transport = QueryHost<IHostTransport>(host, IID_IHostTransport);
  HostTimeRecord record = SimTransport::MakeSecondsRecord(2.0);
  EXPECT_EQ(transport->SetTime(3, &record), S_OK);
  // 2 s at 120 bpm is 4 beats of 960 ticks, one whole measure, hence 2:1:0 below.
  EXPECT_EQ(host.Transport().StoredTicks(3), 3840);
  EXPECT_EQ(host.Transport().StoredTicks(1), -1);
  record.format = 5;
  EXPECT_EQ(transport->GetTime(3, &record), S_OK);
  EXPECT_EQ(SimTransport::ReadMbt(record), (Mbt{2, 1, 0}));
  EXPECT_EQ(transport->GetTime(1, &record), E_INVALIDARG) << "never stored";
  EXPECT_EQ(transport->SetTime(5, &record), E_INVALIDARG);
  EXPECT_EQ(host.Transport().PositionTicks(), 0) << "only which 0 moves the position";
}

TEST(SimTransport, StatesAreIndependentFlags) {
  SimHost host;
  ComPtr<IHostTransport> transport = QueryHost<IHostTransport>(host, IID_IHostTransport);
  // Starts as TRUE so that reading FALSE proves the call wrote the value.
  BOOL on = TRUE;
  EXPECT_EQ(transport->GetTransportState(1, &on), S_OK);
  EXPECT_EQ(on, FALSE);
  EXPECT_EQ(transport->SetTransportState(3, TRUE), S_OK);
  EXPECT_TRUE(host.Transport().State(3));
  EXPECT_FALSE(host.Transport().State(1));
  host.Transport().SetState(1, true);
  EXPECT_EQ(transport->GetTransportState(1, &on), S_OK);
  EXPECT_EQ(on, TRUE);
  ASSERT_EQ(host.Transport().StateLog().size(), 1u) << "only the module's calls are logged";
  EXPECT_EQ(transport->GetTransportState(1, nullptr), E_POINTER);
}

TEST(SimTransport, TheClockRunsOnlyWhilePlaying) {
  SimTransport transport;
  transport.SetPositionTicks(100);
  EXPECT_FALSE(transport.Run(960));
  EXPECT_EQ(transport.PositionTicks(), 100);
  transport.SetState(3, true);
  EXPECT_FALSE(transport.Run(960)) << "recording alone is not playing";
  transport.SetState(1, true);
  EXPECT_TRUE(transport.Run(960));
  EXPECT_EQ(transport.PositionTicks(), 1060);
  // 1060 - 5000 would be negative, so the position stops at 0, yet Run still reports that the
  // clock ran.
  EXPECT_TRUE(transport.Run(-5000));
  EXPECT_EQ(transport.PositionTicks(), 0) << "never before the start";
}

}  // namespace
