/*
 * Drives one simulated host from four threads at once and checks that no call is lost. Three
 * threads call through the COM interfaces, 2,000 rounds each, while the fourth reads and changes
 * the models directly. Totals are compared only after all have been joined.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host_query.h"

namespace {

// The module reaches the host from its MIDI, refresh, UI and timer threads at once while a test
// reads the models; every count must come out whole.
TEST(SimThreads, HostCallsFromSeveralThreadsAreAllRecorded) {
  constexpr int kCalls = 2000;
  SimHost host;
  int sender = 0;
  // Only the address matters, as a key for the sender's surface.
  auto* unit = reinterpret_cast<IUnknown*>(&sender);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    ComPtr<IHostMidiOut> out = QueryHost<IHostMidiOut>(host, IID_IHostMidiOut);
    const BYTE led[] = {0xF0, 0x7D, 0x00, 0x12, 0x02, 0x01, 0x7F, 0xF7};
    for (int i = 0; i < kCalls; ++i) {
      out->MidiOutShortMsg(unit, 0x0045BF);
      out->MidiOutLongMsg(unit, sizeof led, led);
    }
  });
  threads.emplace_back([&] {
    ComPtr<IHostMixer> mixer = QueryHost<IHostMixer>(host, IID_IHostMixer);
    float value = 0.0f;
    char text[8];
    for (int i = 0; i < kCalls; ++i) {
      mixer->SetParam(0, i % 8, 0, 0, 0.5f, 0);
      mixer->GetParam(0, i % 8, 0, 0, &value);
      // Set again in every round, because the call replaces it with the number of characters
      // copied.
      DWORD length = sizeof text;
      mixer->GetParamText(0, i % 8, 0, 0, value, text, &length);
    }
  });
  threads.emplace_back([&] {
    ComPtr<IHostRefresh> refresh = QueryHost<IHostRefresh>(host, IID_IHostRefresh);
    ComPtr<IHostTransport> transport = QueryHost<IHostTransport>(host, IID_IHostTransport);
    HostTimeRecord record{};
    for (int i = 0; i < kCalls; ++i) {
      refresh->RequestRefresh(static_cast<DWORD>(i % 16 + 1));
      record.format = 5;
      transport->GetTime(0, &record);
      transport->SetTime(0, &record);
    }
  });
  threads.emplace_back([&] {
    // 100 rounds of interference. TakePending empties the waiting cookies but not the request log,
    // and the forced count concerns buses while the mixer thread works on tracks, so the totals
    // below do not change.
    for (int i = 0; i < kCalls / 20; ++i) {
      host.Surface(unit).Render();
      host.Mixer().SetParamLog();
      host.Refresh().TakePending();
      host.Faults().ForceStripCount(StripKind::kBus, i);
    }
  });
  // The interface pointers are locals of the thread functions, so after the joins they are
  // released and the reference count must be 0.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(host.Surface(unit).ShortLog().size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(host.Surface(unit).LongLog().size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(host.Mixer().SetParamLog().size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(host.Refresh().RequestLog().size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(host.CallCount(HostMethod::GetTime), static_cast<uint32_t>(kCalls));
  EXPECT_EQ(host.RefCount(), 0);
}

}  // namespace
