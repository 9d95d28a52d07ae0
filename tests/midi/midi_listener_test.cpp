/*
 * Feeds raw controller values to a recording listener and checks what it keeps, returns and passes
 * on. Deliver turns the raw value into current by way of the mode, limits, step table and takeover
 * state, then makes the float or bool call its kind asks for and, unless that failed, the integer
 * call. A raw value that is held back gives S_FALSE and leaves current alone. SetFromHost sets
 * current from the other side. Delivery is tested without a router except in the last test, where
 * two routers on two threads share one listener.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/midi_test_support.h"

namespace {

struct Step {
  int32_t raw;
  HRESULT result;
  int32_t current;
};

struct ModeCase {
  const char* name;
  std::function<void(RecordingListener&)> setup;
  int32_t range;
  std::vector<Step> steps;
};

TEST(MidiListener, InputModesInterpretRawValues) {
  auto mode = [](int32_t m, int32_t start, std::vector<std::pair<int32_t, int32_t>> table = {}) {
    // Returns a setup that owns its copies of mode, start and table, so it stays usable after this
    // call ends.
    return [=](RecordingListener& l) {
      l.mode = m;
      l.current = start;
      for (const auto& entry : table) l.AddTableEntry(entry.first, entry.second);
    };
  };
  // Steps in a case build on one another, within limits 0 to 127 unless set. In mode 2 bit 6 means
  // up: 65 is +1, 6 is -6. In mode 3 the raw value is 7-bit two's complement, 125 being -3, and
  // the table adds an extra step by direction: 3 has no entry of its own, yet the one for 1 makes
  // it 3 + 1, so 64 becomes 68 in a case that stands at 64.
  const std::vector<ModeCase> cases = {
      {"absolute", mode(0, 0), 127, {{5, S_OK, 5}, {100, S_OK, 100}}},
      {"soft takeover from below",
       [](RecordingListener& l) {
         // 10 is remembered as the first position; 40 and 79 are still below 80 and are held. 85
         // crosses it and is taken, and from then on 20 passes too.
         l.pickupEnabled = 1;
         l.current = 80;
       },
       127,
       {{10, S_FALSE, 80}, {40, S_FALSE, 80}, {79, S_FALSE, 80}, {85, S_OK, 85}, {20, S_OK, 20}}},
      {"soft takeover from above",
       [](RecordingListener& l) {
         l.pickupEnabled = 1;
         l.current = 80;
         l.pickupReference = 100;
       },
       127,
       {{90, S_FALSE, 80}, {60, S_OK, 60}}},
      {"soft takeover on the value itself",
       [](RecordingListener& l) {
         l.pickupEnabled = 1;
         l.current = 80;
         l.pickupReference = 10;
       },
       127,
       {{80, S_OK, 80}}},
      {"step table without an entry still delivers",
       mode(1, 7, {{1, 1}, {127, -1}}),
       127,
       {{5, S_OK, 7}, {1, S_OK, 8}, {127, S_OK, 7}}},
      {"step table clamps", mode(1, 1, {{127, -5}}), 127, {{127, S_OK, 0}}},
      {"sign and magnitude", mode(2, 64), 127, {{65, S_OK, 65}, {1, S_OK, 64}, {70, S_OK, 70}, {6, S_OK, 64}}},
      {"sign and magnitude clamps", mode(2, 127), 127, {{65, S_OK, 127}, {0x7F, S_OK, 127}, {63, S_OK, 64}}},
      {"two's complement with extra steps",
       mode(3, 64, {{1, 1}, {127, -1}}),
       127,
       {{1, S_OK, 66}, {127, S_OK, 64}, {3, S_OK, 68}, {125, S_OK, 64}}},
      {"two's complement with big extra steps",
       mode(3, 64, {{1, 4}, {127, -4}}),
       127,
       {{1, S_OK, 69}, {127, S_OK, 64}}},
      {"two's complement alone", mode(3, 64), 127, {{1, S_OK, 65}, {127, S_OK, 64}, {64, S_OK, 0}}},
      {"toggle",
       [](RecordingListener& l) {
         // Just the toggle value flips current between 0 and 1; the release value 0 is refused, so
         // one press gives one change.
         l.mode = 4;
         l.toggleValue = 127;
       },
       127,
       {{127, S_OK, 1}, {127, S_OK, 0}, {0, S_FALSE, 0}}},
      {"on and off",
       [](RecordingListener& l) {
         l.mode = 5;
         l.onValue = 127;
         l.offValue = 0;
       },
       127,
       {{127, S_OK, 1}, {0, S_OK, 0}, {5, S_FALSE, 0}}},
      {"on and off alike: always on",
       [](RecordingListener& l) {
         l.mode = 5;
         l.onValue = 127;
         l.offValue = 127;
       },
       127,
       {{127, S_OK, 1}, {127, S_OK, 1}}},
      {"disabled", [](RecordingListener& l) { l.enabled = 0; }, 127, {{5, S_FALSE, 0}}},
      {"crossed limits: the upper wins",
       [](RecordingListener& l) {
         // 0 + 1 = 1 is raised to the minimum 10, then cut to the maximum 5.
         l.mode = 2;
         l.minimum = 10;
         l.maximum = 5;
       },
       127,
       {{65, S_OK, 5}}},
      {"unknown mode keeps the value", mode(9, 33), 127, {{5, S_OK, 33}}},
  };
  for (const ModeCase& c : cases) {
    RecordingListener listener;
    c.setup(listener);
    for (const Step& step : c.steps) {
      const size_t before = listener.ints.size();
      EXPECT_EQ(listener.Deliver(nullptr, step.raw, c.range), step.result) << c.name << " raw " << step.raw;
      EXPECT_EQ(listener.current, step.current) << c.name << " raw " << step.raw;
      EXPECT_EQ(listener.ints.size(), before + (step.result == S_OK ? 1 : 0)) << c.name << " raw " << step.raw;
    }
  }
}

TEST(MidiListener, SoftTakeoverFirstValueIsOnlyRemembered) {
  RecordingListener listener;
  listener.pickupEnabled = 1;
  listener.current = 80;
  // Without an earlier position there is no telling from which side 100 came, so it is kept as the
  // reference and not delivered.
  EXPECT_EQ(listener.Deliver(nullptr, 100, 127), S_FALSE);
  EXPECT_EQ(listener.pickupReference, 100);
  EXPECT_EQ(listener.Deliver(nullptr, 70, 127), S_OK);  // crossed 80 from above
  EXPECT_EQ(listener.pickupPending, 0);
}

TEST(MidiListener, TypedDeliveryScalesAndStopsOnFailure) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t mode;
    int32_t min, max;
    int32_t raw, range;
    float expected;
  };
  // The absolute mode divides raw by range. The relative one divides by its limits instead: 0x45
  // is +5, so 5 / (10 - 0) = 0.5. A range or a span of 0 gives 0 and not a division by zero.
  const Case cases[] = {
      {"full scale", CMidiListener::kFloatDelivery, 0, 0, 127, 127, 127, 1.0f},
      {"14-bit half", CMidiListener::kFloatDelivery, 0, 0, 127, 8192, 16383, 8192.0f / 16383.0f},
      {"range zero reads as 0", CMidiListener::kFloatDelivery, 0, 0, 127, 5, 0, 0.0f},
      {"relative within limits", CMidiListener::kFloatDelivery, 2, 0, 10, 0x45, 127, 0.5f},
      {"relative with equal limits reads as 0", CMidiListener::kFloatDelivery, 2, 4, 4, 0x45, 127, 0.0f},
  };
  for (const Case& c : cases) {
    RecordingListener listener(c.kind);
    listener.mode = c.mode;
    listener.minimum = c.min;
    listener.maximum = c.max;
    EXPECT_EQ(listener.Deliver(nullptr, c.raw, c.range), S_OK) << c.name;
    ASSERT_EQ(listener.floats.size(), 1u) << c.name;
    EXPECT_FLOAT_EQ(listener.floats[0], c.expected) << c.name;
    EXPECT_EQ(listener.ints.size(), 1u) << c.name;
  }

  RecordingListener flags(CMidiListener::kBoolDelivery);
  flags.Deliver(nullptr, 0, 127);
  flags.Deliver(nullptr, 5, 127);
  EXPECT_EQ(flags.bools, (std::vector<bool>{false, true}));
  EXPECT_EQ(flags.ints, (std::vector<int32_t>{0, 5}));

  RecordingListener failing(CMidiListener::kFloatDelivery);
  failing.floatResult = E_FAIL;
  EXPECT_EQ(failing.Deliver(nullptr, 5, 127), E_FAIL);
  // A failed float call ends the delivery; the integer call that would follow is not made.
  EXPECT_TRUE(failing.ints.empty());

  RecordingListener integers(CMidiListener::kIntDelivery);
  integers.intResult = S_FALSE;
  EXPECT_EQ(integers.Deliver(nullptr, 5, 127), S_FALSE);
  EXPECT_TRUE(integers.floats.empty());

  // Overrides no callback, so Deliver has to report that nothing took the value.
  struct Base : CMidiListener {
    Base() : CMidiListener(TestCreationOrder()) {}
  } base;
  EXPECT_EQ(base.Deliver(nullptr, 5, 127), E_NOTIMPL);
  EXPECT_EQ(base.ValueKind(), 0);
  EXPECT_EQ(base.MaxValue(), 127);
}

TEST(MidiListener, SetFromHostResynchronisesAndRearmsTakeover) {
  FakeMidiOwner owner;
  CMidiMessage fader(&owner);
  fader.SetKind(MessageKind::ControlChange14);

  RecordingListener listener;
  listener.pickupPending = 0;
  listener.current = 40;
  // Returns the value held before, 40. A 14-bit template has a range of 16383, so 0.5 gives
  // 8191.5, rounded to 8192, and the jump arms the takeover again.
  EXPECT_EQ(listener.SetFromHost(0.5f, &fader), 40);
  EXPECT_EQ(listener.current, 8192);
  EXPECT_EQ(listener.pickupPending, 1);

  RecordingListener still;
  still.pickupPending = 0;
  still.current = 16383;
  EXPECT_EQ(still.SetFromHost(1.0f, &fader), 16383);
  EXPECT_EQ(still.pickupPending, 0);

  RecordingListener relative;
  relative.mode = 2;
  relative.minimum = 10;
  relative.maximum = 110;
  relative.SetFromHost(0.5f, &fader);
  // The relative mode scales between its limits, not over the template's range: 10 + 0.5 * (110 -
  // 10) = 60.
  EXPECT_EQ(relative.current, 60);

  // Host values outside 0..1 or NaN are clamped before converting.
  RecordingListener odd;
  odd.SetFromHost(std::numeric_limits<float>::quiet_NaN(), &fader);
  EXPECT_EQ(odd.current, 0);
  odd.SetFromHost(7.0f, &fader);
  EXPECT_EQ(odd.current, 16383);

  RecordingListener reference;
  reference.current = 12;
  reference.pickupPending = 0;
  // Without a template there is no range to scale by: the call just reports current.
  EXPECT_EQ(reference.SetFromHost(0.9f, nullptr), 12);
  EXPECT_EQ(reference.current, 12);
}

// The table lives inside the listener: a full one refuses a new raw value and changes nothing,
// while its entries still step and can still be replaced.
TEST(MidiListener, FullStepTableRefusesNewRawValuesOnly) {
  RecordingListener listener;
  listener.mode = CMidiListener::kStepTable;
  // Entered from the highest raw value down, so that the ordering check below cannot pass by
  // insertion order.
  for (int32_t raw = static_cast<int32_t>(StepTable::kCapacity); raw > 0; --raw)
    EXPECT_TRUE(listener.AddTableEntry(raw * 10, raw));
  EXPECT_FALSE(listener.AddTableEntry(5, 99));
  EXPECT_FALSE(listener.AddTableEntry(10, 99));
  EXPECT_EQ(listener.stepTable.size(), StepTable::kCapacity);
  int32_t previous = -1;
  for (const auto& entry : listener.stepTable) {
    EXPECT_LT(previous, entry.first);  // ordered by raw value
    EXPECT_EQ(entry.second, entry.first / 10);
    previous = entry.first;
  }
  EXPECT_TRUE(listener.stepTable.find(5) == listener.stepTable.end());
  EXPECT_FALSE(listener.stepTable.insert_or_assign(5, 1));
  // Unlike AddTableEntry this replaces: the step for 30 goes from 3 to -2, so the delivery below
  // takes current from 10 to 8.
  EXPECT_TRUE(listener.stepTable.insert_or_assign(30, -2));

  listener.current = 10;
  listener.Deliver(nullptr, 5, 127);  // no entry: unchanged
  EXPECT_EQ(listener.current, 10);
  listener.Deliver(nullptr, 30, 127);
  EXPECT_EQ(listener.current, 8);
  const int32_t last = static_cast<int32_t>(StepTable::kCapacity);
  listener.Deliver(nullptr, last * 10, 127);
  EXPECT_EQ(listener.current, 8 + last);

  listener.ClearTable();
  EXPECT_TRUE(listener.AddTableEntry(5, 1));
}

TEST(MidiListener, TableAndFlagHelpers) {
  RecordingListener listener;
  listener.AddTableEntry(1, 4);
  listener.AddTableEntry(1, 9);  // an existing entry keeps its step
  EXPECT_EQ(listener.stepTable.at(1), 4);
  listener.ClearTable();
  EXPECT_TRUE(listener.stepTable.empty());
  listener.SetBool(7);
  EXPECT_EQ(listener.current, 1);
  listener.SetBool(0);
  EXPECT_EQ(listener.current, 0);
}

}  // namespace

namespace {

// A listener on templates of two units hears both input threads; it locks around Deliver.
TEST(MidiListener, ListenerOfTwoUnitsCanLockAroundDelivery) {
  struct Locked : RecordingListener {
    // Deliver reads current, adds the step and writes it back, then records the value; the lock
    // makes that one action for both threads.
    HRESULT Deliver(CMidiMessage* message, int32_t v, int32_t r) override {
      std::lock_guard<std::mutex> guard(lock);
      return RecordingListener::Deliver(message, v, r);
    }
    std::mutex lock;
  } shared;
  shared.mode = CMidiListener::kRelativeSignMagnitude;
  // High enough that 4000 steps of +1 are not clamped, which would hide the count.
  shared.maximum = 1 << 30;
  FakeMidiOwner units[2];
  CMidiMessage knobs[2] = {CMidiMessage(&units[0]), CMidiMessage(&units[1])};
  for (CMidiMessage& knob : knobs) {
    knob.number = 16;
    knob.AddListener(&shared);
  }
  std::thread other([&] {
    for (int i = 0; i < 2000; ++i) units[1].Router().OnShortMessage(Cc(0, 16, 65));
  });
  for (int i = 0; i < 2000; ++i) units[0].Router().OnShortMessage(Cc(0, 16, 65));
  other.join();
  EXPECT_EQ(shared.current, 4000);
  for (CMidiMessage& knob : knobs) knob.RemoveListener(&shared);
}

}  // namespace
