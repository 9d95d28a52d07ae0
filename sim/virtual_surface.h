// The hardware as the module sees it: one VirtualSurface per unit decodes every message the
// module sends to that unit (fader pairs on channel 16, the F0 7D 00 12 LED, lamp, command and
// display forms) into state a test or a person can read. Thread-safe; reads return copies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/com_types.h"
#include "platform/critical_section.h"

// The address bytes of an LED after F0 7D 00 12: one byte (EQ and bank LEDs) or two (a group
// and an index: strip LEDs, mode LEDs, transport lamps).
struct LedAddress {
  uint8_t length = 2;
  uint8_t first = 0;
  uint8_t second = 0;

  static constexpr LedAddress One(uint8_t a) { return {1, a, 0}; }
  static constexpr LedAddress Two(uint8_t a, uint8_t b) { return {2, a, b}; }
  friend bool operator<(const LedAddress& a, const LedAddress& b) {
    if (a.length != b.length) return a.length < b.length;
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  }
};

enum class Lamp : uint8_t { Rewind = 0x13, FastForward = 0x14, Stop = 0x15, Play = 0x16, Record = 0x17 };

// The hardware's LED addresses.
namespace Leds {
constexpr LedAddress Mute(int cell) { return LedAddress::Two(0x02, static_cast<uint8_t>(cell)); }
constexpr LedAddress Select(int cell) { return LedAddress::Two(0x03, static_cast<uint8_t>(cell)); }
constexpr LedAddress Record(int cell) { return LedAddress::Two(0x04, static_cast<uint8_t>(cell)); }
constexpr LedAddress Solo(int cell) { return LedAddress::Two(0x13, static_cast<uint8_t>(cell)); }
constexpr LedAddress TransportLamp(Lamp lamp) { return LedAddress::Two(0x01, static_cast<uint8_t>(lamp)); }
inline constexpr LedAddress kFlip = LedAddress::Two(0x11, 0x10);
inline constexpr LedAddress kShift = LedAddress::Two(0x10, 0x0D);
inline constexpr LedAddress kFine = LedAddress::Two(0x0E, 0x7C);
inline constexpr LedAddress kAlt = LedAddress::Two(0x10, 0x0B);
inline constexpr LedAddress kCtrl = LedAddress::Two(0x10, 0x0E);
// k = 0..8
constexpr LedAddress Assign(int k) { return LedAddress::Two(0x11, static_cast<uint8_t>(0x11 + k)); }
// i = 1..4
constexpr LedAddress Eq(int i) { return LedAddress::One(static_cast<uint8_t>(0x08 + i)); }
// i = 1..4
LedAddress Bank(int i);
}  // namespace Leds

class VirtualSurface {
 public:
  static constexpr size_t kLineLength = 55;
  static constexpr int kUpper = 1;
  static constexpr int kLower = 0;
  static constexpr int kNeverSent = -1;

  VirtualSurface();

  // Called by the host's MIDI output.
  void OnShort(DWORD message);
  void OnLong(const BYTE* bytes, DWORD length);

  // One message as it arrived: a short message or a system-exclusive one.
  struct Message {
    bool isLong = false;
    DWORD shortMessage = 0;
    std::vector<uint8_t> bytes;
  };

  // Raw traffic: each kind in order, and both interleaved as sent.
  std::vector<DWORD> ShortLog() const;
  std::vector<std::vector<uint8_t>> LongLog() const;
  std::vector<Message> Traffic() const;
  size_t MessageCount() const;
  // Forgets the traffic but keeps the decoded state (what the hardware shows).
  void ClearLogs();
  // The traffic since the last take, and forgets it (the other counters stay): for a monitor
  // that runs for hours and must not lose a message between reading and clearing.
  std::vector<Message> TakeTraffic();

  // The display: line kUpper or kLower, 55 characters (units above 0xFF show as '?'), spaces
  // until written. Cell k is columns 7k..7k+5.
  std::string Line(int line) const;
  std::u16string LineUnits(int line) const;
  std::string Cell(int line, int cell) const;
  // Line messages (form 18) received for a line; the plain-text form (05) is not counted.
  uint32_t LineWrites(int line) const;

  // Last value sent to an LED, or kNeverSent.
  int Led(const LedAddress& address) const;
  bool Lit(const LedAddress& address) const { return Led(address) > 0; }
  // Every LED sent so far with its last value.
  std::map<LedAddress, int> Leds() const;

  // Motor fader of strip cell 0..7 / the master fader: 0..16383, or kNeverSent. A position is
  // taken when a low half arrives right after its own high half; any message between breaks it.
  int Fader(int cell) const;
  int MasterFader() const;

  // Selection acknowledgements (F0 7D 00 12 05 vv F7) and one-byte commands (F0 7D 00 12 vv F7),
  // in order.
  uint32_t AckCount() const;
  std::vector<uint8_t> Commands() const;

  // What could not be decoded: system-exclusive messages of an unknown form, data bytes above
  // 7F, a low fader half without its high half.
  std::vector<std::vector<uint8_t>> Malformed() const;
  uint32_t StrayFaderHalves() const;

  // The display, strip LEDs, faders and mode LEDs as text; '*' lit, '.' dark, '-' never sent.
  std::string Render() const;
  // The traffic, one decoded message a line.
  std::string RenderLog() const;

 private:
  std::vector<Message> TrafficLocked() const;
  void DecodeSysEx(const std::vector<uint8_t>& message);
  void WriteText(uint32_t position, const std::u16string& units);
  int LedLocked(const LedAddress& address) const;

  // Guards everything below.
  mutable CriticalSection lock_;
  std::vector<DWORD> shortLog_;
  std::vector<std::vector<uint8_t>> longLog_;
  std::vector<bool> order_;  // per message: true when it was a long one
  std::u16string lines_[2];
  uint32_t lineWrites_[2] = {};
  std::map<LedAddress, int> leds_;
  int faders_[16];
  int pendingHigh_ = -1;  // fader index whose high half came last, or -1
  int pendingValue_ = 0;
  uint32_t acks_ = 0;
  std::vector<uint8_t> commands_;
  std::vector<std::vector<uint8_t>> malformed_;
  uint32_t strayHalves_ = 0;
};

// Decodes one message in a word or two ("fader 3 = 8192", "LED 02 05 = 127", "line upper").
std::string DescribeShort(DWORD message);
std::string DescribeLong(const std::vector<uint8_t>& message);
// Its bytes in hex, separated by spaces ("B0 07 7F").
std::string HexOf(const VirtualSurface::Message& message);
std::string HexOf(const std::vector<uint8_t>& bytes);
