// A project restored on the host's user-interface thread while the MIDI input and refresh threads
// keep running: every load keeps what it restored.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "params/state_ids.h"
#include "params/surface_state.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "support/module_objects.h"

namespace {

class SettingsThreads : public FreshContext {};

TEST_F(SettingsThreads, LoadsKeepTheirBankStatesWhileMidiAndRefreshesRun) {
  SimHost host(ProjectLayout{24, 0, 2, 20});
  ComPtr<IControlSurface> main = CreateMainUnit();
  ASSERT_EQ(main->Connect(host.Unknown(), nullptr), S_OK);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(main->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid()), S_OK);

  // Two projects that differ in the strip kind, so that reading record 1 stages the bank states'
  // values from before the load, which a routing pass must not apply in the middle of it.
  std::vector<uint8_t> projects[2];
  const int32_t trackBank[2] = {8, 16};
  const int32_t busBank[2] = {16, 8};
  for (int p = 0; p < 2; ++p) {
    CSurfaceHub* hub = GetHub();
    hub->FindState(STATE_STRIP_KIND)->SetValue(p);
    hub->FindState(STATE_TRACK_BANK)->SetValue(trackBank[p]);
    hub->FindState(STATE_BUS_BANK)->SetValue(busBank[p]);
    SimStream stream;
    ASSERT_EQ(persist->Save(&stream, FALSE), S_OK);
    projects[p] = stream.Bytes();
  }

  std::atomic<bool> running{true};
  std::thread midi([&] {
    for (int value = 0; running.load(); value = (value + 97) % 16384)
      for (DWORD message : HardwareInput::FaderMove(value % 8, value)) main->MidiInShortMsg(message);
  });
  RefreshPump pump(host);
  pump.Start({main.Get()}, std::chrono::milliseconds(0));

  constexpr int kLoads = 400;
  int kept = 0;
  for (int i = 0; i < kLoads; ++i) {
    const int p = i % 2;
    SimStream stream(projects[p]);
    ASSERT_EQ(persist->Load(&stream), S_OK);
    // Whatever applies now applies the restored values, which the host's counts allow.
    if (GetHub()->FindState(STATE_TRACK_BANK)->GetValue() == trackBank[p] &&
        GetHub()->FindState(STATE_BUS_BANK)->GetValue() == busBank[p])
      ++kept;
  }
  running.store(false);
  midi.join();
  pump.Stop();
  EXPECT_EQ(kept, kLoads);
  main->Disconnect();
  persist.Reset();
  main.Reset();
  EXPECT_EQ(host.RefCount(), 0);
}

}  // namespace
