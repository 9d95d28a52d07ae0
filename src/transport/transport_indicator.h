// What shows the transport state worked out by the transport section: the lamps of the keys.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com_types.h"

class CTransportSection;

// Lamp states: 1 stopped, 2 playing, 3 and 4 recording, 5 fast forward, 6 rewind.
enum TransportLampState : int32_t {
  kLampsStopped = 1,
  kLampsPlaying = 2,
  kLampsRecording = 3,
  kLampsRecordingAlt = 4,
  kLampsForward = 5,
  kLampsRewind = 6,
};

class CTransportIndicator {
 public:
  // section must outlive the indicator.
  explicit CTransportIndicator(CTransportSection& section) : section_(section) {}
  // Detaches when it is the one attached (another indicator stays attached).
  virtual ~CTransportIndicator();
  CTransportIndicator(const CTransportIndicator&) = delete;
  CTransportIndicator& operator=(const CTransportIndicator&) = delete;

  // Becomes the section's one indicator: E_UNEXPECTED when another is attached; S_OK when this
  // one already is.
  virtual HRESULT AttachToTransport();
  // Called by the section only when the state changes, on the refresh thread.
  virtual HRESULT ShowTransportState(int32_t code) = 0;

 protected:
  // A derived class detaches first in its destructor, before its messages go.
  void DetachFromTransport();

 private:
  friend class CTransportSection;
  CTransportSection& section_;
  // Cleared by the section when it goes first (a unit outliving the module's end).
  std::atomic<bool> attached_{false};
};
