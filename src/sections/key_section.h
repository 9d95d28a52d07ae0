// The main unit's keys outside the strips: F1..F10 and the foot switch (assigned per modifier
// layer), eight keys with a fixed host command, the cursor keys, two host keyboard commands, the
// LEDs of these keys, and SHIFT, CTRL and ALT mirrored to the host as key events.
//
// Threads: presses arrive on the MIDI input thread; the state rules run on the thread that
// changes a state, under that state's lock. The section keeps no state of its own besides the
// LED messages' send caches (which guard themselves), so it has no lock.
#pragma once

#include <cstdint>

#include "midi/midi_listener.h"
#include "midi/midi_message_block.h"
#include "params/surface_state.h"
#include "platform/com_types.h"
#include "sections/function_key_runner.h"

class CControlOwner;
class CMidiOwner;
class HostAccess;

class CKeySection : public CIntListener, public CStateObserver {
 public:
  static constexpr int kInputs = 26;
  static constexpr int kLeds = 19;

  // Builds the 45 messages; owner (through which the LEDs are sent and the host is reached) and
  // functionKeys must outlive the section.
  CKeySection(CControlOwner* owner, FunctionKeyRunner& functionKeys);
  ~CKeySection() override;

  // Listens to the keys and follows SHIFT, CTRL, ALT and the second arm-mode key, running their
  // rules once; a later call forgets what the LEDs showed and runs the rules again, so a unit
  // connected again sends what it sent the first time. S_OK. UI thread, at each Connect.
  HRESULT SetUp();

  // A press (127) runs the key's action after lighting its LED; any other value darkens the LED.
  // 1 for releases and keys without an action, else the host's result.
  HRESULT OnInt(CMidiMessage* message, int32_t value) override;

  // Modifier keys become key-down / key-up events; the second arm-mode key lights its LED and,
  // with SHIFT held, runs its command on both edges. 1 for other ids, else the host's result.
  int32_t OnStateChanged(int32_t id, int32_t value) override;

 private:
  void ReleaseListeners();
  HRESULT Send(int led, int32_t value);

  HostAccess& host_;
  FunctionKeyRunner& functionKeys_;
  CMidiMessageBlock<kInputs> inputs_;
  CMidiMessageBlock<kLeds> leds_;
  bool subscribed_ = false;
};
