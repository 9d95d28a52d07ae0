// Small fakes for the MIDI engine's tests: listeners that record what is delivered, with the
// shared owner, host and allocation counter of tests/support/.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "midi/midi_input_router.h"
#include "midi/midi_listener.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "support/allocation_counter.h"
#include "support/fake_midi_owner.h"
#include "support/test_creation_order.h"
#include "support/test_host.h"

// Records integer deliveries (and floats or flags when asked for them).
class RecordingListener : public CMidiListener {
 public:
  explicit RecordingListener(int32_t kind = kIntDelivery) : CMidiListener(TestCreationOrder()), kind_(kind) {}
  ~RecordingListener() = default;

  HRESULT OnInt(CMidiMessage* message, int32_t value) override {
    messages.push_back(message);
    ints.push_back(value);
    return intResult;
  }
  HRESULT OnBool(CMidiMessage*, bool on) override {
    bools.push_back(on);
    return boolResult;
  }
  HRESULT OnFloat(CMidiMessage*, float value) override {
    floats.push_back(value);
    return floatResult;
  }
  int32_t ValueKind() override { return kind_; }
  int32_t MinValue() override { return minimum; }
  int32_t MaxValue() override { return maximum; }

  std::vector<CMidiMessage*> messages;
  std::vector<int32_t> ints;
  std::vector<bool> bools;
  std::vector<float> floats;
  HRESULT intResult = S_OK;
  HRESULT boolResult = S_OK;
  HRESULT floatResult = S_OK;
  int32_t minimum = 0;
  int32_t maximum = 127;

 private:
  int32_t kind_;
};

constexpr DWORD Cc(int channel, int controller, int value) {
  return static_cast<DWORD>(0xB0 | channel | (controller << 8) | (value << 16));
}
