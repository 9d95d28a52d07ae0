/*
 * Pins the exact messages the surface protocol produces. A setter fills a CMidiMessage template
 * with address or channel and controller; the template is then sent through a fake owner that
 * records the bytes, or composed into a packed short message. Packed values read from the low byte
 * up: status with channel, controller, value.
 */
#include "midi/surface_protocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "midi/midi_test_support.h"

namespace {

using SurfaceProtocol::LedAddress;
using SurfaceProtocol::MidiChannel;

struct LedCase {
  const char* name;
  LedAddress address;
  int32_t value;
  std::vector<BYTE> bytes;
};

// Every LED, lamp and command message of the hardware has one of these three shapes.
TEST(SurfaceProtocol, AnLedMessageIsTheHeadItsAddressTheValueAndTheEnd) {
  const LedCase cases[] = {
      {"no address", LedAddress{}, 0x16, {0xF0, 0x7D, 0x00, 0x12, 0x16, 0xF7}},
      {"one byte", LedAddress{0x09}, 127, {0xF0, 0x7D, 0x00, 0x12, 0x09, 0x7F, 0xF7}},
      {"two bytes", LedAddress{0x10, 0x01}, 0, {0xF0, 0x7D, 0x00, 0x12, 0x10, 0x01, 0x00, 0xF7}},
  };
  for (const LedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new owner for each case, so Longs() holds this case's message alone.
    FakeMidiOwner owner;
    CMidiMessage led(&owner);
    SurfaceProtocol::SetLed(led, c.address);
    ASSERT_EQ(led.Send(c.value), S_OK);
    EXPECT_EQ(owner.Longs(), std::vector<std::vector<BYTE>>{c.bytes});
  }
}

// The hardware prints channels 1..16; the wire carries 0..15.
TEST(SurfaceProtocol, ControlsGoOutOnThePrintedChannelLessOne) {
  CMidiMessage key(nullptr);
  SurfaceProtocol::SetControl(key, {MidiChannel(16), 44});
  EXPECT_EQ(key.range, 127);
  // 0xBF is 0xB0 with wire channel 15, 0x2C is controller 44 and 0x7F the value 127.
  EXPECT_EQ(key.Compose(127, 0), 0x7F2CBFu);
  SurfaceProtocol::SetControl(key, {MidiChannel(1), 7});
  EXPECT_EQ(key.Compose(0, 0), 0x0007B0u);

  CMidiMessage fader(nullptr);
  SurfaceProtocol::SetFader(fader, {MidiChannel(16), 79, 95, 112});
  EXPECT_EQ(fader.range, 16383);
  // 16383 is fourteen set bits, so both halves carry 127: index 0 on controller 79 (0x4F), index 1
  // on 95 (0x5F).
  EXPECT_EQ(fader.Compose(16383, 0), 0x7F4FBFu);
  EXPECT_EQ(fader.Compose(16383, 1), 0x7F5FBFu);
}

// What a template composes for a control is the message the protocol names for it.
TEST(SurfaceProtocol, AControlsMessageIsWhatItsTemplateComposes) {
  CMidiMessage key(nullptr);
  for (const SurfaceProtocol::Control control : {SurfaceProtocol::kOptionKey, SurfaceProtocol::kShiftKey}) {
    SurfaceProtocol::SetControl(key, control);
    for (const uint8_t value : {uint8_t{0}, uint8_t{127}})
      EXPECT_EQ(SurfaceProtocol::ControlMessage(control, value), key.Compose(value, 0));
  }
  // The loop only compares two paths with each other; this literal fixes the result itself.
  EXPECT_EQ(SurfaceProtocol::ControlMessage(SurfaceProtocol::kOptionKey, 127), 0x7F1ABFu);
}

}  // namespace
