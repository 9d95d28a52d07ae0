// MIDI input on two units, registration changes, general and cookie refreshes, refresh listeners
// coming and going, and timer ticks, all at once on separate threads. Meant for the TSan build.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "midi/midi_test_support.h"
#include "midi/refresh_listener.h"
#include "midi/tick_timer.h"
#include "server/surface_hub.h"
#include "support/test_context.h"

namespace {

class CountingMidiListener : public CMidiListener {
 public:
  CountingMidiListener() : CMidiListener(TestCreationOrder(), kAbsolute) {}
  HRESULT OnInt(CMidiMessage*, int32_t) override {
    deliveries.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
  }
  int32_t ValueKind() override { return kIntDelivery; }
  std::atomic<int> deliveries{0};
};

class SendingRefreshListener : public CRefreshListener {
 public:
  SendingRefreshListener(DWORD mask, CMidiMessage* output) : CRefreshListener(mask, TestRefreshSet()), output_(output) {}
  ~SendingRefreshListener() override { LeaveRefreshSet(); }
  HRESULT Refresh(DWORD, DWORD) override {
    refreshes.fetch_add(1, std::memory_order_relaxed);
    return output_ ? output_->Send(refreshes.load(std::memory_order_relaxed) & 0x7F) : S_OK;
  }
  std::atomic<int> refreshes{0};

 private:
  CMidiMessage* output_;
};

struct Unit {
  FakeMidiOwner owner;
  std::vector<std::unique_ptr<CMidiMessage>> templates;
  CountingMidiListener steady;
  CountingMidiListener moving;

  CMidiMessage& Add(MessageKind kind, int channel, int number, int number2 = 0) {
    templates.push_back(std::make_unique<CMidiMessage>(&owner));
    CMidiMessage& t = *templates.back();
    t.SetKind(kind);
    t.channel = static_cast<uint16_t>(channel);
    t.number = static_cast<uint16_t>(number);
    t.number2 = static_cast<uint16_t>(number2);
    t.nrpnNumber = static_cast<uint16_t>(number * 3);
    return t;
  }

  void Build() {
    const BYTE head[] = {0xF0, 0x7D, 0x00, 0x12};
    const BYTE tail[] = {0xF7};
    for (int strip = 0; strip < 8; ++strip) {
      Add(MessageKind::ControlChange14, 15, strip, strip + 32);
      Add(MessageKind::ControlChange, 15, 16 + strip);
      CMidiMessage& key = Add(MessageKind::ControlChange, 14, 40 + strip);
      key.matchValueEnabled = true;
      key.matchValue = 127;
      Add(MessageKind::Nrpn, strip, 50 + strip);
      CMidiMessage& lamp = Add(MessageKind::SysEx7, 0, 0);
      lamp.SetSysexHead(head, sizeof head);
      lamp.SetSysexTail(tail, sizeof tail);
    }
    for (auto& t : templates)
      if (t->kind != MessageKind::SysEx7) t->AddListener(&steady);
  }

  void TearDown() {
    for (auto& t : templates) {
      t->RemoveListener(&steady);
      t->RemoveListener(&moving);
    }
  }
};

TEST(MidiStress, InputRefreshAndTicksRunTogetherSafely) {
  ScopedTestContext context;
  Unit units[2];
  for (Unit& unit : units) unit.Build();
  TestHost host(HostProject::Empty(), HostRefuses::kMidiOut);
  ASSERT_EQ(GetHub()->Connect(host.Unknown()), S_OK);

  std::vector<std::unique_ptr<SendingRefreshListener>> refreshers;
  for (int i = 0; i < 16; ++i)
    refreshers.push_back(std::make_unique<SendingRefreshListener>(i % 2 ? 1 : 4, units[1].templates[i % 8].get()));

  // Destroyed while walks run; built before any thread starts, since a listener must never be
  // reachable before its construction is complete.
  std::vector<std::unique_ptr<SendingRefreshListener>> doomed;
  for (int i = 0; i < 64; ++i)
    doomed.push_back(std::make_unique<SendingRefreshListener>(1, units[0].templates[1].get()));
  std::atomic<bool> stop{false};
  std::atomic<int> ticks{0};
  std::vector<std::thread> threads;

  // MIDI input, one thread per unit.
  for (int u = 0; u < 2; ++u) {
    threads.emplace_back([&, u] {
      std::mt19937 random(static_cast<unsigned>(u + 1));
      CMidiInputRouter& router = units[u].owner.Router();
      const BYTE sysex[] = {0xF0, 0x7D, 0x00, 0x12, 0x05, 0xF7};
      while (!stop.load(std::memory_order_relaxed)) {
        const int channel = 14 + static_cast<int>(random() % 2);
        const int controller = static_cast<int>(random() % 100);
        router.OnShortMessage(Cc(channel, controller, static_cast<int>(random() % 128)));
        if (random() % 8 == 0) router.OnLongMessage(sizeof sysex, sysex);
        if (random() % 16 == 0) router.OnShortMessage(Cc(static_cast<int>(random() % 8), 6, 1));
      }
    });
  }

  // Registration changes: a listener hops over both units' templates, so templates gain their
  // first and lose their last listener while input walks the tables.
  threads.emplace_back([&] {
    std::mt19937 random(7);
    while (!stop.load(std::memory_order_relaxed)) {
      Unit& unit = units[random() % 2];
      CMidiMessage& t = *unit.templates[random() % unit.templates.size()];
      if (random() % 2) {
        t.AddListener(&unit.moving);
      } else {
        t.RemoveListener(&unit.moving);
      }
    }
  });

  // Refreshes: general ones and ones aimed at a cookie, some of them stale.
  threads.emplace_back([&] {
    std::mt19937 random(11);
    while (!stop.load(std::memory_order_relaxed)) {
      TestRefreshSet().RefreshAll(1 + (random() % 2) * 3, 0);
      TestRefreshSet().RefreshAll(0, refreshers[random() % refreshers.size()]->GetCookie());
      TestRefreshSet().RefreshAll(0, static_cast<DWORD>(random()));
    }
  });

  // Requests from another thread, and listeners destroyed while walks run.
  threads.emplace_back([&] {
    std::mt19937 random(13);
    size_t next = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      refreshers[random() % refreshers.size()]->RequestUpdate();
      if (next < doomed.size()) {
        doomed[next]->RequestUpdate();
        doomed[next++].reset();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  // Timer ticks on the system timer's thread, sending and re-registering from inside OnTick,
  // while another thread adds and removes a client (a stop from outside waits for the tick).
  CTickTimer timer;
  struct Client : CTickClient {
    Client() : CTickClient(TestCreationOrder()) {}
    std::function<void()> action;
    void OnTick() override { action(); }
  } repeating, hopping;
  repeating.action = [&] {
    ticks.fetch_add(1, std::memory_order_relaxed);
    units[0].templates[9]->Send(ticks.load(std::memory_order_relaxed) & 0x7F);
    timer.SetClient(&hopping, 10);
  };
  hopping.action = [&] { timer.SetClient(&hopping, 0); };
  threads.emplace_back([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      timer.SetClient(&repeating, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      timer.SetClient(&repeating, 0);
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  timer.SetClient(&repeating, 0);
  timer.SetClient(&hopping, 0);

  EXPECT_GT(units[0].steady.deliveries.load() + units[1].steady.deliveries.load(), 0);
  EXPECT_GT(refreshers[0]->refreshes.load() + refreshers[1]->refreshes.load(), 0);
  EXPECT_GT(ticks.load(), 0);
  for (Unit& unit : units) unit.TearDown();
  GetHub()->Disconnect();
}

}  // namespace
