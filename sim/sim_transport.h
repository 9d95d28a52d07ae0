// The simulated host's transport: on/off transport states and a song position with a fixed tempo
// map, 4/4 at 120 beats per minute, 960 ticks per beat, 44.1 kHz, 30 frames per second. The
// position is kept in ticks; GetTime answers it in the format the caller asks for:
//   1 seconds (double)                      2 samples (int64)
//   3 ticks (int32, bytes 8..11)            4 milliseconds (int64)
//   5 measure / beat / tick, 1-based measure and beat (int32, int16, int16)
//   6 frames at 30 per second (int32, bytes 12..15)
// SetTime accepts the same formats; a measure/beat/tick record may be unnormalised (beat 0,
// tick -50, beat 5): it is carried into a tick count, and positions before the start become 0.
// Transport states are independent flags: the module's state numbers (1 play, 3 record, 4 the
// second record mode) are stored as given.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/host_interfaces.h"
#include "platform/critical_section.h"

struct Mbt {
  int32_t measure = 1;
  int16_t beat = 1;
  int16_t tick = 0;
  friend bool operator==(const Mbt& a, const Mbt& b) {
    return a.measure == b.measure && a.beat == b.beat && a.tick == b.tick;
  }
};

struct TransportStateCall {
  DWORD state = 0;
  bool on = false;
};

struct SetTimeCall {
  DWORD which = 0;
  HostTimeRecord record{};
};

class SimTransport {
 public:
  static constexpr int64_t kTicksPerBeat = 960;
  static constexpr int64_t kBeatsPerMeasure = 4;
  static constexpr int64_t kTicksPerMeasure = kTicksPerBeat * kBeatsPerMeasure;
  static constexpr int64_t kTicksPerSecond = 1920;  // 120 beats per minute
  static constexpr int64_t kSampleRate = 44100;
  static constexpr int64_t kFramesPerSecond = 30;
  // Positions the host can store besides the current one (which 0): 1..4.
  static constexpr DWORD kStoredPositions = 4;

  bool State(DWORD state) const;
  void SetState(DWORD state, bool on);

  int64_t PositionTicks() const;
  void SetPositionTicks(int64_t ticks);
  // The host's clock: moves the position on by `ticks` while state 1 (playing) is on; false
  // while stopped.
  bool Run(int64_t ticks);
  Mbt Position() const;
  void SetPosition(const Mbt& position);
  // A stored position (which 1..4), -1 while never set.
  int64_t StoredTicks(DWORD which) const;

  std::vector<TransportStateCall> StateLog() const;
  // Every SetTime call with the record exactly as the module passed it.
  std::vector<SetTimeCall> SetTimeLog() const;
  void ClearLogs();

  // Conversions between a tick count and a time record of the record's format; false for an
  // unknown format.
  static bool Encode(int64_t ticks, HostTimeRecord* record);
  static bool Decode(const HostTimeRecord& record, int64_t* ticks);
  static Mbt ToMbt(int64_t ticks);
  static int64_t FromMbt(const Mbt& position);
  // Builds a record of one format from its natural value (whole seconds for format 1, ticks for
  // format 5), for tests.
  static HostTimeRecord MakeRecord(DWORD format, int64_t value);
  static HostTimeRecord MakeSecondsRecord(double seconds);
  static HostTimeRecord MakeMbtRecord(const Mbt& position);
  static Mbt ReadMbt(const HostTimeRecord& record);

  // The host side of IHostTransport.
  HRESULT HostSetState(DWORD state, bool on);
  HRESULT HostGetState(DWORD state, BOOL* on) const;
  HRESULT HostSetTime(DWORD which, const HostTimeRecord* record);
  HRESULT HostGetTime(DWORD which, HostTimeRecord* record) const;

 private:
  // Guards everything below.
  mutable CriticalSection lock_;
  std::map<DWORD, bool> states_;
  int64_t position_ = 0;
  int64_t stored_[kStoredPositions] = {-1, -1, -1, -1};
  std::vector<TransportStateCall> stateLog_;
  std::vector<SetTimeCall> timeLog_;
};
