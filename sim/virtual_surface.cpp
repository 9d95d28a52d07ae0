/*
 * Plays the receiving end of the MIDI link: OnShort and OnLong log each message raw, then decode
 * it into display lines, LED values, fader positions and counters. Fader positions are joined from
 * two short messages, while DecodeSysEx sorts long ones by first byte and length. Public readers
 * copy state under lock_; the private helpers expect the caller to hold it already. Render draws
 * the decoded state, and RenderLog and the Describe functions explain messages one at a time.
 */
#include "sim/virtual_surface.h"

#include <cstdio>

namespace {

constexpr uint8_t kControlChange16 = 0xBF;
constexpr uint8_t kHeader[] = {0xF0, 0x7D, 0x00, 0x12};
constexpr size_t kHeaderLength = sizeof kHeader;
constexpr int kMasterIndex = 11;    // controllers 75 / 91
constexpr size_t kLineStride = 56;  // the lower line starts at position 0x38

// Faders answer on controllers 64 + f (high) and 80 + f (low); strip 0 is f = 15.
int CellOfFader(int f) {
  if (f == 15) return 0;
  if (f >= 1 && f <= 7) return f;
  return -1;
}

int FaderOfCell(int cell) { return cell == 0 ? 15 : cell; }

// The master has no cell, so CellOfFader gives -1 for it and it is tested apart. Indexes 0, 8 to
// 10 and 12 to 14 are no faders.
bool IsFader(int f) { return f == kMasterIndex || CellOfFader(f) >= 0; }

char Mark(int value) {
  if (value == VirtualSurface::kNeverSent) return '-';
  return value > 0 ? '*' : '.';
}

}  // namespace

LedAddress Leds::Bank(int i) {
  static constexpr uint8_t kAddresses[] = {0x07, 0x14, 0x15, 0x08};
  // The four addresses are not consecutive, hence the table; an i outside 1..4 gives 7F instead of
  // reading past its end.
  return LedAddress::One(i >= 1 && i <= 4 ? kAddresses[i - 1] : 0x7F);
}

// WriteText stores by index and never grows a line, so both lines need their full length from the
// start.
VirtualSurface::VirtualSurface() {
  lines_[0].assign(kLineLength, u' ');
  lines_[1].assign(kLineLength, u' ');
  for (int& fader : faders_) fader = kNeverSent;
}

void VirtualSurface::OnShort(DWORD message) {
  LockGuard guard(lock_);
  shortLog_.push_back(message);
  order_.push_back(false);
  const uint8_t status = message & 0xFF;
  const int controller = (message >> 8) & 0x7F;
  const int value = (message >> 16) & 0x7F;
  // Taken out and cleared before the message is examined, so any short message, even one with
  // another status, uses up a waiting high half.
  const int previousHigh = pendingHigh_;
  pendingHigh_ = -1;
  if (status != kControlChange16) return;
  if (controller >= 64 && controller < 80 && IsFader(controller - 64)) {
    pendingHigh_ = controller - 64;
    // Each half carries seven bits: a high half of 64 gives 64 << 7 = 8192, and a low half of 5
    // then makes 8197.
    pendingValue_ = value << 7;
    return;
  }
  if (controller >= 80 && controller < 96 && IsFader(controller - 80)) {
    // The low half completes a position only right after its own high half.
    if (previousHigh != controller - 80) {
      // The fader keeps its former position.
      ++strayHalves_;
      return;
    }
    faders_[previousHigh] = pendingValue_ | value;
  }
}

void VirtualSurface::OnLong(const BYTE* bytes, DWORD length) {
  LockGuard guard(lock_);
  longLog_.emplace_back(bytes, bytes + length);
  order_.push_back(true);
  pendingHigh_ = -1;
  // The reference into the log stays valid because decoding never changes longLog_.
  DecodeSysEx(longLog_.back());
}

void VirtualSurface::DecodeSysEx(const std::vector<uint8_t>& message) {
  const size_t size = message.size();
  // The shortest valid message is the header, one body byte and F7. The size test comes first so
  // that back() is never called on an empty message.
  bool wellFormed = size >= kHeaderLength + 2 && message.back() == 0xF7;
  for (size_t i = 0; wellFormed && i < kHeaderLength; ++i) wellFormed = message[i] == kHeader[i];
  for (size_t i = kHeaderLength; wellFormed && i + 1 < size; ++i) wellFormed = message[i] < 0x80;
  if (!wellFormed) {
    malformed_.push_back(message);
    return;
  }
  const uint8_t* body = message.data() + kHeaderLength;
  const size_t bodyLength = size - kHeaderLength - 1;

  // A single byte is a command whatever its value, even 05 or 18. Past this point body[1] exists,
  // which the branches below rely on.
  if (bodyLength == 1) {
    commands_.push_back(body[0]);
    return;
  }
  // Must be tested before the text form, which would take this as a text without characters.
  if (body[0] == 0x05 && bodyLength == 2) {
    ++acks_;
    return;
  }
  if (body[0] == 0x05) {
    // Plain 8-bit text from a position.
    std::u16string units;
    for (size_t i = 2; i < bodyLength; ++i) units.push_back(body[i]);
    WriteText(body[1], units);
    return;
  }
  // A body holding just the form and position bytes passes too: it writes nothing but still counts
  // as a line write.
  if (body[0] == 0x18 && bodyLength >= 2 && (bodyLength - 2) % 4 == 0) {
    // Each UTF-16 unit travels as four nibbles, most significant first.
    std::u16string units;
    for (size_t i = 2; i < bodyLength; i += 4) {
      bool nibbles = true;
      for (size_t n = 0; n < 4; ++n) nibbles = nibbles && body[i + n] < 16;
      // Units are collected before any is shown, so one bad nibble leaves the display and the
      // write count unchanged.
      if (!nibbles) {
        malformed_.push_back(message);
        return;
      }
      // 'A' arrives as 00 00 04 01 and joins to 0x0041.
      units.push_back(static_cast<char16_t>(body[i] << 12 | body[i + 1] << 8 | body[i + 2] << 4 | body[i + 3]));
    }
    // The write counts for the line where the text starts, even if it runs on into the other.
    // Position 0x38 is 56, and 56 / 56 = 1 selects index 0, the lower line.
    const size_t line = body[1] / kLineStride == 0 ? 1 : 0;
    ++lineWrites_[line];
    WriteText(body[1], units);
    return;
  }
  if (bodyLength == 2) {
    // Values are 0..127 after the checks above, so none can be mistaken for kNeverSent.
    leds_[LedAddress::One(body[0])] = body[1];
    return;
  }
  if (bodyLength == 3) {
    leds_[LedAddress::Two(body[0], body[1])] = body[2];
    return;
  }
  malformed_.push_back(message);
}

// Text runs on from the upper line into the lower. Three units from position 54 fill the last
// upper column, drop one at 55, which has no column, and fill the first lower column at 56. Units
// past the second row are dropped.
void VirtualSurface::WriteText(uint32_t position, const std::u16string& units) {
  for (char16_t unit : units) {
    const size_t row = position / kLineStride;
    const size_t column = position % kLineStride;
    ++position;
    if (row > 1 || column >= kLineLength) continue;
    lines_[row == 0 ? 1 : 0][column] = unit;
  }
}

std::vector<DWORD> VirtualSurface::ShortLog() const {
  LockGuard guard(lock_);
  return shortLog_;
}

std::vector<std::vector<uint8_t>> VirtualSurface::LongLog() const {
  LockGuard guard(lock_);
  return longLog_;
}

std::vector<VirtualSurface::Message> VirtualSurface::Traffic() const {
  LockGuard guard(lock_);
  return TrafficLocked();
}

// Copying and clearing happen under one lock, so no message can slip in between. A waiting high
// half is kept, so a fader pair split by this call still completes.
std::vector<VirtualSurface::Message> VirtualSurface::TakeTraffic() {
  LockGuard guard(lock_);
  std::vector<Message> traffic = TrafficLocked();
  shortLog_.clear();
  longLog_.clear();
  order_.clear();
  return traffic;
}

// Rebuilds the arrival order: each order_ entry says which log supplies the next message. That
// needs one entry per logged message, so the three containers must be filled and cleared together.
std::vector<VirtualSurface::Message> VirtualSurface::TrafficLocked() const {
  std::vector<Message> traffic;
  traffic.reserve(order_.size());
  size_t nextShort = 0;
  size_t nextLong = 0;
  for (bool isLong : order_) {
    if (isLong)
      traffic.push_back({true, 0, longLog_[nextLong++]});
    else
      traffic.push_back({false, shortLog_[nextShort++], {}});
  }
  return traffic;
}

size_t VirtualSurface::MessageCount() const {
  LockGuard guard(lock_);
  return shortLog_.size() + longLog_.size();
}

void VirtualSurface::ClearLogs() {
  LockGuard guard(lock_);
  shortLog_.clear();
  longLog_.clear();
  order_.clear();
  lineWrites_[0] = lineWrites_[1] = 0;
  acks_ = 0;
  commands_.clear();
  malformed_.clear();
  strayHalves_ = 0;
}

// Any value other than kUpper reads the lower line.
std::u16string VirtualSurface::LineUnits(int line) const {
  LockGuard guard(lock_);
  return lines_[line == kUpper ? 1 : 0];
}

std::string VirtualSurface::Line(int line) const {
  std::string text;
  for (char16_t unit : LineUnits(line)) text.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
  return text;
}

// Cells start seven columns apart and show six, leaving a gap column. Cell 7 covers columns 49 to
// 54, the end of the line.
std::string VirtualSurface::Cell(int line, int cell) const {
  if (cell < 0 || cell > 7) return std::string();
  return Line(line).substr(static_cast<size_t>(cell) * 7, 6);
}

uint32_t VirtualSurface::LineWrites(int line) const {
  LockGuard guard(lock_);
  return lineWrites_[line == kUpper ? 1 : 0];
}

// Looks up with find because operator[] would add an entry, making an LED that was never sent look
// sent.
int VirtualSurface::LedLocked(const LedAddress& address) const {
  const auto it = leds_.find(address);
  return it == leds_.end() ? kNeverSent : it->second;
}

int VirtualSurface::Led(const LedAddress& address) const {
  LockGuard guard(lock_);
  return LedLocked(address);
}

std::map<LedAddress, int> VirtualSurface::Leds() const {
  LockGuard guard(lock_);
  return leds_;
}

int VirtualSurface::Fader(int cell) const {
  if (cell < 0 || cell > 7) return kNeverSent;
  LockGuard guard(lock_);
  return faders_[FaderOfCell(cell)];
}

int VirtualSurface::MasterFader() const {
  LockGuard guard(lock_);
  return faders_[kMasterIndex];
}

uint32_t VirtualSurface::AckCount() const {
  LockGuard guard(lock_);
  return acks_;
}

std::vector<uint8_t> VirtualSurface::Commands() const {
  LockGuard guard(lock_);
  return commands_;
}

std::vector<std::vector<uint8_t>> VirtualSurface::Malformed() const {
  LockGuard guard(lock_);
  return malformed_;
}

uint32_t VirtualSurface::StrayFaderHalves() const {
  LockGuard guard(lock_);
  return strayHalves_;
}

std::string VirtualSurface::Render() const {
  // Line takes the lock itself, so both lines are copied before it is taken here for the rest.
  const std::string upper = Line(kUpper);
  const std::string lower = Line(kLower);
  LockGuard guard(lock_);
  const std::string rule = "+" + std::string(kLineLength, '-') + "+\n";
  std::string text = rule + "|" + upper + "|\n|" + lower + "|\n" + rule;
  char cell[16];
  text += "fader ";
  for (int c = 0; c < 8; ++c) {
    const int value = faders_[FaderOfCell(c)];
    if (value == kNeverSent)
      std::snprintf(cell, sizeof cell, " %6s", "-");
    else
      std::snprintf(cell, sizeof cell, " %6d", value);
    text += cell;
  }
  text += "\n";
  // Before :: only namespaces, types and templates are looked up, so Leds means the namespace here
  // and not the member function of that name.
  const struct {
    const char* label;
    LedAddress (*address)(int);
  } rows[] = {{"mute  ", Leds::Mute}, {"solo  ", Leds::Solo}, {"rec   ", Leds::Record}, {"select", Leds::Select}};
  for (const auto& row : rows) {
    text += row.label;
    for (int c = 0; c < 8; ++c) {
      // Six spaces and the mark make seven characters, the width of a fader column above.
      text += "      ";
      text += Mark(LedLocked(row.address(c)));
    }
    text += "\n";
  }
  if (faders_[kMasterIndex] == kNeverSent)
    text += "master -";
  else
    text += "master " + std::to_string(faders_[kMasterIndex]);
  text += "  lamps rew";
  text += Mark(LedLocked(Leds::TransportLamp(Lamp::Rewind)));
  text += " ff";
  text += Mark(LedLocked(Leds::TransportLamp(Lamp::FastForward)));
  text += " stop";
  text += Mark(LedLocked(Leds::TransportLamp(Lamp::Stop)));
  text += " play";
  text += Mark(LedLocked(Leds::TransportLamp(Lamp::Play)));
  text += " rec";
  text += Mark(LedLocked(Leds::TransportLamp(Lamp::Record)));
  text += "\nmodes shift";
  text += Mark(LedLocked(Leds::kShift));
  text += " ctrl";
  text += Mark(LedLocked(Leds::kCtrl));
  text += " alt";
  text += Mark(LedLocked(Leds::kAlt));
  text += " flip";
  text += Mark(LedLocked(Leds::kFlip));
  text += " fine";
  text += Mark(LedLocked(Leds::kFine));
  text += "  assign ";
  for (int k = 0; k <= 8; ++k) text += Mark(LedLocked(Leds::Assign(k)));
  text += "  eq ";
  for (int i = 1; i <= 4; ++i) text += Mark(LedLocked(Leds::Eq(i)));
  text += "  bank ";
  for (int i = 1; i <= 4; ++i) text += Mark(LedLocked(Leds::Bank(i)));
  text += "\n";
  return text;
}

// Works on a copy of the traffic, so the lock is not held while messages are described.
std::string VirtualSurface::RenderLog() const {
  std::string text;
  for (const Message& message : Traffic())
    text += (message.isLong ? DescribeLong(message.bytes) : DescribeShort(message.shortMessage)) + "\n";
  return text;
}

// Keeps no state, so each fader half is shown with its own seven-bit value: 0x004043BF reads
// "fader 3 high = 64", not 8192.
std::string DescribeShort(DWORD message) {
  char text[64];
  const unsigned status = message & 0xFF;
  const int controller = (message >> 8) & 0x7F;
  const int value = (message >> 16) & 0x7F;
  if (status == kControlChange16 && controller >= 64 && controller < 96 && IsFader(controller & 15)) {
    // 64 and 80 are both multiples of 16, so the low four bits give the fader index for either
    // half.
    const int f = controller & 15;
    const char* half = controller < 80 ? "high" : "low";
    if (f == kMasterIndex)
      std::snprintf(text, sizeof text, "master fader %s = %d", half, value);
    else
      std::snprintf(text, sizeof text, "fader %d %s = %d", CellOfFader(f), half, value);
    return text;
  }
  std::snprintf(text, sizeof text, "short %02X %02X %02X", status, controller, value);
  return text;
}

// A fresh surface decodes the message first, so only well-formed bodies reach the code below, and
// the tests there must follow the order in DecodeSysEx. Line texts show the whole line, blank
// except for what this message wrote.
std::string DescribeLong(const std::vector<uint8_t>& message) {
  VirtualSurface probe;
  probe.OnLong(message.data(), static_cast<DWORD>(message.size()));
  if (!probe.Malformed().empty()) return "malformed " + HexOf(message);
  const uint8_t* body = message.data() + kHeaderLength;
  const size_t bodyLength = message.size() - kHeaderLength - 1;
  char text[64];
  if (bodyLength == 1) {
    std::snprintf(text, sizeof text, "command %02X", body[0]);
    return text;
  }
  if (body[0] == 0x05 && bodyLength == 2) return "select acknowledge";
  if (body[0] == 0x05 || body[0] == 0x18) {
    const bool upper = body[1] / kLineStride == 0;
    return std::string(body[0] == 0x05 ? "text " : "line ") + (upper ? "upper \"" : "lower \"") +
           probe.Line(upper ? VirtualSurface::kUpper : VirtualSurface::kLower) + "\"";
  }
  if (bodyLength == 2) {
    std::snprintf(text, sizeof text, "LED %02X = %d", body[0], body[1]);
    return text;
  }
  // Only the three-byte LED form is left; DecodeSysEx has rejected the other lengths.
  std::snprintf(text, sizeof text, "LED %02X %02X = %d", body[0], body[1], body[2]);
  return text;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", b);
    text += digits;
  }
  // Drops the trailing space; pop_back on an empty string is undefined, hence the test.
  if (!text.empty()) text.pop_back();
  return text;
}

std::string HexOf(const VirtualSurface::Message& message) {
  if (message.isLong) return HexOf(message.bytes);
  // The status is the lowest byte, so 0x007F07B0 gives "B0 07 7F". Three bytes are shown whatever
  // the status.
  return HexOf({static_cast<uint8_t>(message.shortMessage), static_cast<uint8_t>(message.shortMessage >> 8),
                static_cast<uint8_t>(message.shortMessage >> 16)});
}
