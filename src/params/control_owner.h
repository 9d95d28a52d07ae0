// What a control section or channel strip needs of the unit it belongs to, beyond its MIDI: the
// module's states and the channel on which strips are reset.
#pragma once

#include "midi/midi_owner.h"

class CStateRegistry;
class CStripResetChannel;

class CControlOwner : public CMidiOwner {
 public:
  // Both outlive the unit's controls.
  virtual CStateRegistry& States() = 0;
  virtual CStripResetChannel& StripResets() = 0;

 protected:
  ~CControlOwner() = default;
};
