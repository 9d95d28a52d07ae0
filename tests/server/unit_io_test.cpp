/*
 * Tests that two units connected to one simulated host keep their MIDI traffic apart. Input enters
 * through a unit's MidiInShortMsg or MidiInLongMsg and is observed by a listener on a message
 * template. Output starts at a template's Send and is read back from the surface the host keeps
 * for each unit. A template is tied to its unit at construction, and that owner decides both
 * directions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "midi/midi_message.h"
#include "midi/midi_test_support.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

// Each unit's input reaches only its own templates, and each template's output leaves through
// the unit that owns it.
class UnitIo : public FreshContext {
 protected:
  void SetUp() override {
    ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
    ASSERT_EQ(bank_->Connect(host_.Unknown(), nullptr), S_OK);
    host_.Surface(main_.Get()).ClearLogs();
    host_.Surface(bank_.Get()).ClearLogs();
  }
  void TearDown() override {
    main_->Disconnect();
    bank_->Disconnect();
  }
  static CSurfaceBase& Owner(const ComPtr<IControlSurface>& unit) { return *static_cast<CSurfaceBase*>(unit.Get()); }

  // Declared before the units so that it is destroyed after them.
  SimHost host_{ProjectLayout{}};
  ComPtr<IControlSurface> main_ = CreateMainUnit();
  ComPtr<IControlSurface> bank_ = CreateExpansionUnit();
};

TEST_F(UnitIo, InputReachesOnlyTheReceivingUnitsTemplates) {
  CMidiMessage onMain(&Owner(main_)), onBank(&Owner(bank_));
  for (CMidiMessage* message : {&onMain, &onBank}) {
    message->channel = 15;
    message->number = 77;
  }
  RecordingListener mainListener, bankListener;
  onMain.AddListener(&mainListener);
  onBank.AddListener(&bankListener);

  // Both templates hold the same channel and number, so only the owner separates them. The
  // helper's channel 16 matches the template's 15.
  main_->MidiInShortMsg(HardwareInput::ControlChange(16, 77, 5));
  bank_->MidiInShortMsg(HardwareInput::ControlChange(16, 77, 9));
  EXPECT_EQ(mainListener.ints, std::vector<int32_t>{5});
  EXPECT_EQ(bankListener.ints, std::vector<int32_t>{9});

  // The listeners are destroyed before the templates, which would otherwise be left holding
  // dangling pointers.
  onMain.RemoveListener(&mainListener);
  onBank.RemoveListener(&bankListener);
}

TEST_F(UnitIo, LongInputWithBadArgumentsIsIgnored) {
  EXPECT_EQ(main_->MidiInLongMsg(6, nullptr), S_OK);
  BYTE bytes[] = {0xF0, 0x7D, 0x00, 0x12, 0x05, 0xF7};
  // This length claims far more than the six bytes present, so reading by it would run past the
  // array.
  EXPECT_EQ(main_->MidiInLongMsg(0xFFFFFFFF, bytes), S_OK);
  EXPECT_EQ(main_->MidiInLongMsg(0, bytes), S_OK);
}

TEST_F(UnitIo, OutputLeavesThroughTheOwningUnit) {
  CMidiMessage led(&Owner(bank_));
  const BYTE head[] = {0xF0, 0x7D, 0x00, 0x12, 0x02, 0x03};
  const BYTE tail[] = {0xF7};
  led.SetKind(MessageKind::SysEx7);
  led.SetSysexHead(head, sizeof head);
  led.SetSysexTail(tail, sizeof tail);
  EXPECT_EQ(led.Send(127), S_OK);

  CMidiMessage fader(&Owner(main_));
  fader.SetKind(MessageKind::ControlChange14);
  fader.channel = 15;
  fader.number = 65;
  fader.number2 = 81;
  EXPECT_EQ(fader.Send(8192), S_OK);

  EXPECT_EQ(host_.Surface(bank_.Get()).Led(Leds::Mute(3)), 127);
  EXPECT_EQ(host_.Surface(main_.Get()).Led(Leds::Mute(3)), VirtualSurface::kNeverSent);
  EXPECT_EQ(host_.Surface(main_.Get()).Fader(1), 8192);
  EXPECT_TRUE(host_.Surface(bank_.Get()).ShortLog().empty());

  // TearDown disconnects this unit again, so a repeated Disconnect has to be harmless.
  bank_->Disconnect();
  EXPECT_EQ(led.Send(0), E_FAIL);  // no output without a connection
}

}  // namespace
