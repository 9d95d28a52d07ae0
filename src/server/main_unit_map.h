// The main unit's own keys: modifiers, flip, fine, arm modes, sends, encoder assignment, EQ bands
// and banks, all bound to the shared surface states, plus the transport keys' messages.
#pragma once

#include "midi/midi_message_block.h"
#include "platform/com_types.h"

class CCommandButtonMap;
class CSurfaceHub;

class CMainUnitMap {
 public:
  // The messages a unit's other sections bind (transport, command buttons).
  enum Key : int {
    kAlt,
    kShift,
    kCtrl,
    kFlip,
    kEncoder0,  // CC 17..25 on channel 15; 18..25 are also the send keys
    kOption = kEncoder0 + 9,
    kArm,
    kArmAlt,
    kFine,
    kEq0,  // CC 44..47 on channel 16
    kBankLeft = kEq0 + 4,
    kBankRight,
    kTransport0,  // CC 19..25, 27, 28, 96 on channel 16
    kCount = kTransport0 + 10,
  };
  static_assert(kCount == 33, "the main unit has 33 messages of its own");

  // owner and hub must outlive the map.
  CMainUnitMap(CMidiOwner& owner, CSurfaceHub& hub);
  // Lets go of the keys this unit holds, then removes the actions this map gave the shared states.
  ~CMainUnitMap();
  CMainUnitMap(const CMainUnitMap&) = delete;
  CMainUnitMap& operator=(const CMainUnitMap&) = delete;

  // Adds the states' actions and flags; once per unit object (later calls do nothing).
  HRESULT AddStateActions();
  // The modifier-dependent commands of CC 24, 27 and 28; once per map (a filled map is left alone).
  HRESULT AddCommandButtons(CCommandButtonMap& buttons);
  CMidiMessage& Message(Key key) { return messages_[key]; }
  // Transport key t = 0..9: CC 19..25, 27, 28, 96.
  CMidiMessage& TransportMessage(int t) { return messages_[kTransport0 + t]; }

 private:
  CMidiOwner& owner_;
  CSurfaceHub& hub_;
  CMidiMessageBlock<kCount> messages_;
  bool actionsAdded_ = false;
};
