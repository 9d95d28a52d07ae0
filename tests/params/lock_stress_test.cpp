// The MIDI-input, refresh and UI threads working the same states and bindings at once: nothing
// may deadlock (a watchdog aborts) and, under ThreadSanitizer, nothing may race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "params/binding_variants.h"
#include "params/state_ids.h"
#include "params_fixture.h"
#include "platform/com_object.h"
#include "server/control_surface_bank.h"
#include "support/watchdog.h"

namespace {

using namespace std::chrono_literals;

// Rebinds and stages the way strips and sections do when states change.
class Rebinder : public CStateObserver {
 public:
  Rebinder(CFaderBinding& fader, CSwitchBinding& mute) : CStateObserver(TestRegistry()), fader_(fader), mute_(mute) {}
  // Unsubscribing here, while the object is still a Rebinder, keeps a notification from arriving
  // once only the base part is left.
  ~Rebinder() override { UnsubscribeAll(); }
  int32_t OnStateChanged(int32_t id, int32_t value) override {
    // Read anew at each notification, because the bank may have moved since the last one. The
    // bindings stand for cell 1, so bank 8 means strip 9.
    const DWORD bank = static_cast<DWORD>(Registry().GetStateValue(STATE_TRACK_BANK));
    if (id == 42) {
      fader_.SetFlipped(value);
      fader_.Bind(0, bank + 1, value ? 1 : 0, 0);
      // Staged, not set from within the notification: flip 1 asks for bank 8 and flip 0 for bank
      // 0. The bank's own notification lands in the last branch, which stages nothing, so the
      // chain ends there.
      Registry().Stage(STATE_TRACK_BANK, value * 8);
    } else if (id == 41) {
      fader_.SetTableStep(1, value ? 0 : 8);
      mute_.Bind(0, bank + 1, value ? 4 : 2, 0);
    } else if (id == STATE_TRACK_BANK) {
      fader_.SetStrip(0, bank + 1);
      mute_.SetStrip(0, bank + 1);
    }
    ++notifications;
    return 0;
  }
  // Plain on purpose: notifications never run on two threads at once.
  int notifications = 0;

 private:
  CFaderBinding& fader_;
  CSwitchBinding& mute_;
};

TEST(LockStress, MidiRefreshAndUiThreadsTogether) {
  ScopedTestContext context;
  // A deadlocked thread would leave join waiting for good; the watchdog turns that into an abort
  // with a message.
  Watchdog watchdog(60s, "lock stress test: no progress, deadlocked");
  StateSnapshot snapshot;
  snapshot.Capture();
  SimHost host({24, 2, 2, 8});
  ComPtr<IControlSurface> unit;
  ASSERT_EQ(ComObject<CControlSurfaceBank>::Create(IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid(), CurrentTestContext()), S_OK);
  ASSERT_EQ(unit->Connect(host.Unknown(), nullptr), S_OK);
  // The cast relies on the object created above being a CControlSurfaceBank.
  CSurfaceBase& owner = *static_cast<CSurfaceBase*>(unit.Get());
  Registry().ApplyStaged();
  // Undone at the end of the test, since the hub's states outlive it.
  dynamic_cast<CBankState&>(HubState(STATE_TRACK_BANK)).SetAligned(1);

  {
    // The inner block ends before the unit is disconnected and released, because the messages made
    // here refer to it as their owner.
    auto faderMsg = MakeFader(owner, 1);
    auto touchMsg = MakeControl(owner, 16, 113);
    auto muteMsg = MakeControl(owner, 16, 1);
    auto muteLed = MakeLed(owner, 0x02, 1);
    auto armMsg = MakeControl(owner, 16, 33);
    auto armLed = MakeLed(owner, 0x04, 1);
    auto shiftKey = MakeControl(owner, 15, 13);
    auto flipKey = MakeControl(owner, 15, 16);
    CFaderBinding fader(TestRefreshSet(), faderMsg.get(), faderMsg.get(), touchMsg.get(), 127, touchMsg.get(), 0);
    CSwitchBinding mute(TestRefreshSet(), muteMsg.get(), 127, 127, muteLed.get(), 127, muteLed.get(), 0);
    CArmSwitchBinding arm(TestRefreshSet(), armMsg.get(), 127, 127, armLed.get(), 127, armLed.get(), 0);
    fader.Bind(0, 1, 0, 0);
    mute.Bind(0, 1, 2, 0);
    arm.Bind(0, 1, 5, 1);

    CSurfaceState shift(41, 0, TestRegistry());
    CSurfaceState flip(42, 0, TestRegistry());
    shift.AddAction(shiftKey.get(), 127, 1, true);
    shift.AddAction(shiftKey.get(), 0, 0, true);
    // Two actions on one key form a toggle through their conditions: a press at 0 sets 1, and a
    // press at 1 sets 0.
    flip.AddAction(flipKey.get(), 127, 1, true, {{42, 0}});
    flip.AddAction(flipKey.get(), 127, 0, true, {{42, 1}});
    Rebinder rebinder(fader, mute);
    for (int32_t id : {41, 42, static_cast<int32_t>(STATE_TRACK_BANK)}) rebinder.Subscribe(id);

    std::atomic<bool> stop{false};
    std::atomic<int> midiRounds{0}, refreshRounds{0}, uiRounds{0};
    std::vector<std::thread> threads;

    threads.emplace_back([&] {  // the host's MIDI input
      for (int i = 0; !stop; ++i) {
        unit->MidiInShortMsg(HardwareInput::FaderTouch(1, true));
        // The mask keeps the position within 14 bits: round 169 gives 16393, which wraps to 9.
        for (DWORD m : HardwareInput::FaderMove(1, (i * 97) & 0x3FFF)) unit->MidiInShortMsg(m);
        unit->MidiInShortMsg(HardwareInput::FaderTouch(1, false));
        unit->MidiInShortMsg(HardwareInput::MutePress(1));
        // Shift alternates every round, flip is pressed every third and the arm-all button every
        // fifth, so the rebindings meet the moves in changing combinations.
        unit->MidiInShortMsg(HardwareInput::ControlChange(15, 13, i % 2 ? 127 : 0));
        if (i % 3 == 0) unit->MidiInShortMsg(HardwareInput::Press(15, 16));
        if (i % 5 == 0) unit->MidiInShortMsg(HardwareInput::SelectPress(1));
        ++midiRounds;
      }
    });
    threads.emplace_back([&] {  // the host's refresh calls
      while (!stop) {
        for (DWORD cookie : host.Refresh().TakePending()) unit->RefreshSurface(0, cookie);
        unit->RefreshSurface(0xFFFFFFFF, 0);
        ++refreshRounds;
      }
    });
    threads.emplace_back([&] {  // the UI thread: status, persistence, set-up and the project changing
      // Subscribing and unsubscribing while the other threads cause notifications exercises
      // changes to the observer lists in use.
      RecordingObserver watcher;
      for (int i = 0; !stop; ++i) {
        char text[64];
        DWORD length = sizeof text;
        unit->GetStatusText(text, &length);
        watcher.Subscribe(i % 2 ? STATE_TRACK_BANK : 42);
        watcher.Unsubscribe(i % 2 ? STATE_TRACK_BANK : 42);
        Registry().SetLoading(1);
        HubState(STATE_STRIP_KIND).SetValue(0);
        HubState(STATE_TRACK_BANK).SetValue(i % 3 * 8);
        Registry().SetLoading(0);
        // With 12 strips left, a bank of 16 points past the end of the project, so the bindings
        // also meet strips that have just disappeared.
        host.Mixer().SetStripCount(0, i % 2 ? 12 : 24);
        mute.ResetOutput();
        arm.SetValue(i % 2 ? 1.0f : 0.0f, 1);
        ++uiRounds;
      }
    });
    threads.emplace_back([&] {  // sections staging from another unit's input
      for (int i = 0; !stop; ++i) {
        Registry().Stage(STATE_SELECTED_TRACK, i % 24);
        Registry().ApplyStaged();
        GetHub()->GetBankStart();
      }
    });

    const auto until = std::chrono::steady_clock::now() + 700ms;
    // Stops after 700 ms, or sooner once all three counted threads have done 200 rounds. A slow
    // run may end with far fewer, so the checks below ask just for more than 0.
    while (std::chrono::steady_clock::now() < until && (midiRounds < 200 || refreshRounds < 200 || uiRounds < 200))
      std::this_thread::sleep_for(10ms);
    stop = true;
    // Joining comes before the plain notification counter is read; without it that read would race
    // with the threads.
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(midiRounds.load(), 0);
    EXPECT_GT(refreshRounds.load(), 0);
    EXPECT_GT(uiRounds.load(), 0);
    EXPECT_GT(rebinder.notifications, 0);
    shift.RemoveActions();
    flip.RemoveActions();
  }
  // Applies what the threads left staged, now that the bindings and the observer are gone.
  Registry().ApplyStaged();
  unit->Disconnect();
  unit.Reset();
  snapshot.Restore();
  Registry().ApplyStaged();
  dynamic_cast<CBankState&>(HubState(STATE_TRACK_BANK)).SetAligned(0);
  // Checked after the unit is released, so a reference to the host that is still held shows up
  // here.
  EXPECT_EQ(host.RefCount(), 0);
}

}  // namespace
