/*
 * Feeds VirtualSurface the MIDI messages a module would send and checks what it decodes from them:
 * LEDs, display lines, faders and commands. Small helpers build the messages, so each test states
 * only the body or controller that matters. The surface keeps decoded state apart from its message
 * logs, and the later tests pin down which of the two survives clearing or taking the traffic.
 * Fader tests depend on message order, because a high half counts only when its low half comes
 * right after it.
 */
#include "sim/virtual_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps a body in the four-byte header the surface accepts and the closing F7, so a message is
// always five bytes longer than its body.
Bytes SysEx(Bytes body) {
  Bytes message = {0xF0, 0x7D, 0x00, 0x12};
  message.insert(message.end(), body.begin(), body.end());
  message.push_back(0xF7);
  return message;
}

// The surface gets a pointer into the vector, valid only for the duration of the call. An empty
// vector is passed with length 0.
void Send(VirtualSurface& surface, const Bytes& message) {
  surface.OnLong(message.data(), static_cast<DWORD>(message.size()));
}

// A display line as the module sends it: four nibbles per UTF-16 unit.
Bytes LineMessage(uint8_t position, const std::u16string& text) {
  Bytes body = {0x18, position};
  for (char16_t unit : text) {
    // The highest nibble goes first: 0x30C8 becomes 03 00 0C 08. Each byte stays below 0x80, as
    // sysex data must.
    for (int shift = 12; shift >= 0; shift -= 4) body.push_back((unit >> shift) & 0xF);
  }
  return SysEx(body);
}

// Packs status, controller and value from the lowest byte up; status BF is a control change on
// channel 16. Cc16(79, 0x65) gives 0x654FBF.
DWORD Cc16(int controller, int value) { return 0xBFu | controller << 8 | value << 16; }

TEST(VirtualSurface, DecodesEveryLedForm) {
  const struct {
    Bytes body;
    LedAddress address;
    // The last byte of the body is the value, and the one or two bytes before it form the address.
    int value;
  } cases[] = {
      {{0x02, 0x05, 0x7F}, Leds::Mute(5), 127},
      {{0x13, 0x00, 0x7F}, Leds::Solo(0), 127},
      {{0x04, 0x07, 0x00}, Leds::Record(7), 0},
      {{0x03, 0x02, 0x7F}, Leds::Select(2), 127},
      {{0x11, 0x10, 0x7F}, Leds::kFlip, 127},
      {{0x10, 0x0D, 0x7F}, Leds::kShift, 127},
      {{0x0E, 0x7C, 0x7F}, Leds::kFine, 127},
      {{0x10, 0x0B, 0x7F}, Leds::kAlt, 127},
      {{0x10, 0x0E, 0x7F}, Leds::kCtrl, 127},
      {{0x11, 0x15, 0x7F}, Leds::Assign(4), 127},
      {{0x09, 0x7F}, Leds::Eq(1), 127},
      {{0x0C, 0x7F}, Leds::Eq(4), 127},
      {{0x07, 0x7F}, Leds::Bank(1), 127},
      {{0x14, 0x7F}, Leds::Bank(2), 127},
      {{0x15, 0x7F}, Leds::Bank(3), 127},
      {{0x08, 0x7F}, Leds::Bank(4), 127},
      {{0x01, 0x16, 0x7F}, Leds::TransportLamp(Lamp::Play), 127},
      {{0x01, 0x13, 0x7F}, Leds::TransportLamp(Lamp::Rewind), 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DescribeLong(SysEx(c.body)));
    VirtualSurface surface;
    // Checked before sending, because an LED that was switched off (value 0) must differ from one
    // that was never addressed.
    EXPECT_EQ(surface.Led(c.address), VirtualSurface::kNeverSent);
    Send(surface, SysEx(c.body));
    EXPECT_EQ(surface.Led(c.address), c.value);
    EXPECT_TRUE(surface.Malformed().empty());
  }
}

TEST(VirtualSurface, OneAndTwoByteAddressesDoNotMix) {
  VirtualSurface surface;
  // Both messages contain 0x14, once as a whole address and once as the second byte of one. If the
  // two forms shared a key, the 00 sent last would put out the bank lamp.
  Send(surface, SysEx({0x14, 0x7F}));        // bank 2
  Send(surface, SysEx({0x01, 0x14, 0x00}));  // fast-forward lamp
  EXPECT_TRUE(surface.Lit(Leds::Bank(2)));
  EXPECT_FALSE(surface.Lit(Leds::TransportLamp(Lamp::FastForward)));
}

TEST(VirtualSurface, AcknowledgeAndCommandsAreNotLeds) {
  VirtualSurface surface;
  Send(surface, SysEx({0x16}));
  // 05 7F has the shape of a one-byte LED message, but it counts as an acknowledge and must leave
  // no LED entry behind.
  Send(surface, SysEx({0x05, 0x7F}));
  Send(surface, SysEx({0x17}));
  Send(surface, SysEx({0x05, 0x7F}));
  EXPECT_EQ(surface.Commands(), (Bytes{0x16, 0x17}));
  EXPECT_EQ(surface.AckCount(), 2u);
  EXPECT_EQ(surface.Led(LedAddress::One(0x05)), VirtualSurface::kNeverSent);
}

TEST(VirtualSurface, LineMessagesWriteTheTwoDisplayLines) {
  VirtualSurface surface;
  const std::u16string upper = u"Kick  |Snare |Hat   |      |      |      |      |Bass  ";
  const std::u16string lower = u"P  C  |L-3.5 |      |      |      |      |      | 100.0";
  // Eight cells of six characters and seven separators make 55.
  ASSERT_EQ(upper.size(), VirtualSurface::kLineLength);
  const Bytes message = LineMessage(0x00, upper);
  // 55 units of four nibbles are 220 bytes, plus two for 18 and the position and five for the
  // frame.
  EXPECT_EQ(message.size(), 227u);
  Send(surface, message);
  Send(surface, LineMessage(0x38, lower));
  EXPECT_EQ(surface.Line(VirtualSurface::kUpper), std::string(upper.begin(), upper.end()));
  EXPECT_EQ(surface.Line(VirtualSurface::kLower), std::string(lower.begin(), lower.end()));
  // Cells start every seven characters, the separator not included, so cell 1 covers characters 7
  // to 12.
  EXPECT_EQ(surface.Cell(VirtualSurface::kUpper, 1), "Snare ");
  EXPECT_EQ(surface.Cell(VirtualSurface::kLower, 7), " 100.0");
  EXPECT_EQ(surface.LineWrites(VirtualSurface::kUpper), 1u);
  EXPECT_EQ(surface.LineWrites(VirtualSurface::kLower), 1u);
}

TEST(VirtualSurface, WideUnitsSurviveTheNibbleEncoding) {
  VirtualSurface surface;
  std::u16string line(VirtualSurface::kLineLength, u' ');
  line[0] = 0x30C8;
  line[1] = 0x00E9;
  Send(surface, LineMessage(0x00, line));
  EXPECT_EQ(surface.LineUnits(VirtualSurface::kUpper), line);
  // The narrow text has one byte per unit: 0x30C8 does not fit and becomes a question mark, while
  // 0x00E9 does and stays E9.
  EXPECT_EQ(surface.Line(VirtualSurface::kUpper).substr(0, 2), "?\xE9");
}

TEST(VirtualSurface, DisconnectBlankingClearsBothLines) {
  VirtualSurface surface;
  // Fills both lines first, so the blanks below must really overwrite something.
  Send(surface, LineMessage(0x00, std::u16string(55, u'A')));
  Send(surface, LineMessage(0x38, std::u16string(55, u'B')));
  Bytes upperBlank = {0x05, 0x00};
  Bytes lowerBlank = {0x05, 0x38};
  // The 05 form carries one byte per character instead of four nibbles, so the whole message is 2
  // + 55 + 5 = 62 bytes. Although it starts with 05 like an acknowledge, it must not be counted as
  // one.
  upperBlank.insert(upperBlank.end(), 55, 0x20);
  lowerBlank.insert(lowerBlank.end(), 55, 0x20);
  Send(surface, SysEx({0x16}));
  Send(surface, SysEx({0x17}));
  Send(surface, SysEx(upperBlank));
  Send(surface, SysEx(lowerBlank));
  EXPECT_EQ(SysEx(upperBlank).size(), 62u);
  EXPECT_EQ(surface.Line(VirtualSurface::kUpper), std::string(55, ' '));
  EXPECT_EQ(surface.Line(VirtualSurface::kLower), std::string(55, ' '));
  EXPECT_EQ(surface.AckCount(), 0u);
}

TEST(VirtualSurface, FaderPairsMoveTheirStrip) {
  const struct {
    int high;
    int low;
    int cell;  // -1 for the master fader
  } cases[] = {{79, 95, 0}, {65, 81, 1}, {69, 85, 5}, {71, 87, 7}, {75, 91, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.high);
    VirtualSurface surface;
    surface.OnShort(Cc16(c.high, 0x65));
    surface.OnShort(Cc16(c.low, 0x1E));
    // Each half carries seven bits: 101 * 128 + 30 = 12958.
    const int expected = 0x65 << 7 | 0x1E;
    EXPECT_EQ(c.cell < 0 ? surface.MasterFader() : surface.Fader(c.cell), expected);
    // For the master fader the cell is -1, which matches no strip, so all eight must be untouched.
    for (int other = 0; other < 8; ++other) {
      if (other != c.cell) {
        EXPECT_EQ(surface.Fader(other), VirtualSurface::kNeverSent);
      }
    }
  }
}

TEST(VirtualSurface, LowHalfAloneDoesNotMoveAFader) {
  VirtualSurface surface;
  surface.OnShort(Cc16(66, 10));
  surface.OnShort(Cc16(83, 5));  // another fader's low half
  surface.OnShort(Cc16(82, 5));  // no longer right after its high half
  surface.OnShort(0x7F0090);     // a note on channel 1 is only logged
  EXPECT_EQ(surface.Fader(2), VirtualSurface::kNeverSent);
  EXPECT_EQ(surface.Fader(3), VirtualSurface::kNeverSent);
  // The strays are the two low halves, 83 and 82. The unfinished high half of 66 is not counted,
  // though all four messages are logged.
  EXPECT_EQ(surface.StrayFaderHalves(), 2u);
  EXPECT_EQ(surface.ShortLog().size(), 4u);
}

TEST(VirtualSurface, UndecodableMessagesAreKeptAside) {
  const Bytes cases[] = {
      {0xF0, 0x7D, 0x00, 0x13, 0x02, 0x00, 0x7F, 0xF7},  // another device
      SysEx({0x02, 0x00, 0x80}),                         // data byte above 7F
      {0xF0, 0x7D, 0x00, 0x12, 0x02, 0x00, 0x7F},        // no F7
      SysEx({0x02, 0x00, 0x7F, 0x7F}),                   // no form has three address bytes
      SysEx({0x18, 0x00, 0x01, 0x02, 0x10, 0x00}),       // a nibble above 15
      {},
  };
  for (const Bytes& message : cases) {
    // A new surface per case, so the count of 1 belongs to this message alone. The message must
    // appear in the general log as well as among the malformed ones.
    VirtualSurface surface;
    Send(surface, message);
    EXPECT_EQ(surface.Malformed().size(), 1u) << DescribeLong(message);
    EXPECT_EQ(surface.LongLog().size(), 1u);
  }
}

TEST(VirtualSurface, RenderShowsDisplayFadersAndLeds) {
  VirtualSurface surface;
  Send(surface, LineMessage(0x00, u"Kick  |" + std::u16string(48, u' ')));
  // Both halves at 127 give the largest fader value, 127 * 128 + 127 = 16383, which the rendering
  // must contain.
  surface.OnShort(Cc16(79, 127));
  surface.OnShort(Cc16(95, 127));
  Send(surface, SysEx({0x02, 0x00, 0x7F}));
  Send(surface, SysEx({0x01, 0x15, 0x7F}));
  const std::string text = surface.Render();
  EXPECT_NE(text.find("|Kick  |"), std::string::npos) << text;
  EXPECT_NE(text.find("16383"), std::string::npos) << text;
  // The star is strip 0, lit above; the dash is the next strip, whose mute LED was never sent.
  EXPECT_NE(text.find("mute        *      -"), std::string::npos) << text;
  EXPECT_NE(text.find("stop*"), std::string::npos) << text;
  const std::string log = surface.RenderLog();
  EXPECT_NE(log.find("fader 0 high = 127"), std::string::npos) << log;
  EXPECT_NE(log.find("LED 02 00 = 127"), std::string::npos) << log;
}

TEST(VirtualSurface, TrafficKeepsTheOrderOfBothKinds) {
  VirtualSurface surface;
  surface.OnShort(Cc16(70, 1));
  Send(surface, SysEx({0x16}));
  // 86 is the low half for 70, so only the sysex in between keeps fader 6 from moving.
  surface.OnShort(Cc16(86, 2));
  const std::vector<VirtualSurface::Message> traffic = surface.Traffic();
  ASSERT_EQ(traffic.size(), 3u);
  EXPECT_FALSE(traffic[0].isLong);
  EXPECT_TRUE(traffic[1].isLong);
  EXPECT_EQ(traffic[2].shortMessage, Cc16(86, 2));
  EXPECT_EQ(surface.RenderLog(), "fader 6 high = 1\ncommand 16\nfader 6 low = 2\n");
  // The sysex between the halves broke the pair.
  EXPECT_EQ(surface.Fader(6), VirtualSurface::kNeverSent);
}

TEST(VirtualSurface, ClearLogsKeepsWhatTheHardwareShows) {
  VirtualSurface surface;
  // The LED is set before the logs are cleared, so Lit must answer from decoded state and not from
  // a replay of the log.
  Send(surface, SysEx({0x13, 0x01, 0x7F}));
  surface.ClearLogs();
  EXPECT_EQ(surface.MessageCount(), 0u);
  EXPECT_TRUE(surface.Lit(Leds::Solo(1)));
}

TEST(VirtualSurface, TakeTrafficHandsEachMessageOverOnce) {
  VirtualSurface surface;
  Send(surface, SysEx({0x13, 0x01, 0x7F}));
  surface.OnShort(Cc16(70, 1));
  ASSERT_EQ(surface.TakeTraffic().size(), 2u);
  // Sent after the first take, so the second take must return this message alone.
  Send(surface, SysEx({0x09, 0x7F}));
  const std::vector<VirtualSurface::Message> later = surface.TakeTraffic();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].bytes, SysEx({0x09, 0x7F}));
  EXPECT_TRUE(surface.TakeTraffic().empty());
  const std::map<LedAddress, int> leds = surface.Leds();
  // The map holds only addresses that received a value, here one from before the first take and
  // one from after it.
  ASSERT_EQ(leds.size(), 2u) << "the decoded state stays";
  EXPECT_EQ(leds.at(Leds::Solo(1)), 127);
  EXPECT_EQ(leds.at(Leds::Eq(1)), 127);
}

}  // namespace
