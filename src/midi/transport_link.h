// What the main unit's sections need of the process's transport section: a place for the one
// indicator that shows the transport state, and the jog mode the EQ section's keys choose.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com_types.h"

class CTransportIndicator;

// Lamp states: 1 stopped, 2 playing, 3 and 4 recording, 5 fast forward, 6 rewind.
enum TransportLampState : int32_t {
  kLampsStopped = 1,
  kLampsPlaying = 2,
  kLampsRecording = 3,
  kLampsRecordingAlt = 4,
  kLampsForward = 5,
  kLampsRewind = 6,
};

// Jog modes: one measure, one beat, or 100 ticks with SHIFT held and 1000 without.
enum JogMode : int { kJogMeasure = 1, kJogBeat = 2, kJogTicks = 3 };

// FINE chooses ticks, else SHIFT one beat, else one measure (the values of the two states).
inline int JogModeFor(int32_t fine, int32_t shift) {
  return fine == 1 ? kJogTicks : (shift == 1 ? kJogBeat : kJogMeasure);
}

class CTransportLink {
 public:
  // E_POINTER for null; S_OK when this one is attached. E_UNEXPECTED when another indicator is
  // attached: this one waits and is attached when the other detaches.
  virtual HRESULT AttachIndicator(CTransportIndicator* indicator) = 0;
  // Detaches it or stops it waiting; nothing for an indicator the link does not know.
  virtual void DetachIndicator(CTransportIndicator* indicator) = 0;
  // Sets the jog step for the mode (any other mode: one measure). Any thread.
  virtual HRESULT SetJogMode(int mode) = 0;

 protected:
  ~CTransportLink() = default;
  // The link tells an indicator it holds that it goes first (a unit outliving the module's end).
  static void ForgetIndicator(CTransportIndicator* indicator);
  // Attached or waiting: the indicator must tell the link when it goes.
  static void NoteAttached(CTransportIndicator* indicator);
  // A waiting indicator becomes the attached one (under the link's lock).
  static void PromoteIndicator(CTransportIndicator* indicator);
};

class CTransportIndicator {
 public:
  // link must outlive the indicator, or forget it first.
  explicit CTransportIndicator(CTransportLink& link) : link_(link) {}
  // Detaches when it is the one attached (another indicator stays attached).
  virtual ~CTransportIndicator();
  CTransportIndicator(const CTransportIndicator&) = delete;
  CTransportIndicator& operator=(const CTransportIndicator&) = delete;

  // Becomes the transport's one indicator: S_OK when this one already is; E_UNEXPECTED when
  // another is attached, and this one takes over when that one detaches.
  virtual HRESULT AttachToTransport();
  // Called by the transport only when the state changes, on the refresh thread.
  virtual HRESULT ShowTransportState(int32_t code) = 0;

 protected:
  // A derived class detaches first in its destructor, before its messages go.
  void DetachFromTransport();
  // The link made this waiting indicator the attached one; the next state shown is for it.
  virtual void OnPromoted() {}

 private:
  friend class CTransportLink;
  CTransportLink& link_;
  // Attached or waiting: the link holds a pointer to it.
  std::atomic<bool> attached_{false};
};
