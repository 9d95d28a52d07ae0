#pragma once

#include "host/host_interfaces.h"
#include "platform/critical_section.h"

// The process-wide handler of the transport keys, shuttle repeat and jog wheel.
class CTransportSection {
 public:
  CTransportSection();
  CTransportSection(const CTransportSection&) = delete;
  CTransportSection& operator=(const CTransportSection&) = delete;

  // Any thread: the EQ keys set it on the MIDI thread, set-up on the UI thread.
  HostTimeRecord JogStep();
  void SetJogStep(const HostTimeRecord& step);

 private:
  // Guards jogStep_.
  CriticalSection lock_;
  HostTimeRecord jogStep_;
};

// A step record of format 5: measures, beats, ticks.
HostTimeRecord MakeMeasureStep(int32_t measures, int16_t beats, int16_t ticks);
