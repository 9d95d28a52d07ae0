// The unit's eight SEL buttons and their LEDs: a press selects the host strip under it (or, with
// SHIFT or CTRL held, resets that strip's fader or knob), and the LED of the unit's strip that is
// the host's current one is lit.
//
// Threads and locks: presses arrive on the unit's MIDI input thread; LED refreshes run on the
// thread that changes one of the four states followed, with that state's lock held, and on the
// refresh thread at every general refresh of the bank states (the host's current track may
// change without any state changing). lock_
// serialises the section's mixer calls and litIndex_ with the LED sends; no state is set and no
// reset is posted while it is held.
#pragma once

#include <atomic>
#include <cstdint>

#include "midi/midi_listener.h"
#include "midi/midi_message_block.h"
#include "midi/refresh_listener.h"
#include "params/surface_state.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CControlOwner;
class CStripResetChannel;
class CMidiOwner;
class HostAccess;

class CSelectSection : public CIntListener, public CStateObserver, public CRefreshListener {
 public:
  static constexpr int kButtons = 8;
  // litIndex_ when no LED of this unit is lit.
  static constexpr int32_t kNoneLit = 8;

  // Builds the 17 messages and listens to the eight buttons; owner (whose host the section calls)
  // must outlive the section.
  CSelectSection(CControlOwner* owner, int32_t unitOffset);
  ~CSelectSection() override;

  // Subscribes to both bank offsets and both selections (the first delivery lights the LEDs);
  // a later call lights them again. S_OK. UI thread, at each Connect after ResetOutput.
  HRESULT SetUp();

  // A SEL press (127): 0 when it selected or chose a strip to reset, 1 when ignored.
  HRESULT OnInt(CMidiMessage* message, int32_t value) override;

  // Lights the LED of the host's current strip (tracks) or of the selected bus, whatever the
  // id: 0 when the LEDs were sent, 1 when nothing changed.
  int32_t OnStateChanged(int32_t id, int32_t value) override;
  // Refreshed with the bank states (mask 4): a general refresh after set-up follows the host's
  // current track; S_FALSE otherwise and while a project loads.
  HRESULT Refresh(DWORD flags, DWORD cookie) override;

  void SetUnitOffset(int32_t offset);
  int32_t UnitOffset() const { return unitOffset_.load(std::memory_order_acquire); }
  // The next LED refresh sends all eight LEDs again.
  void ResetOutput();
  // 0..7, kNoneLit, or -1 before the first refresh and after ResetOutput.
  int32_t LitIndex();

 private:
  void ReleaseListeners();

  // The acknowledgement, then each select key with its LED, in the order they were always made.
  CMidiMessage& Ack() { return messages_[0]; }
  CMidiMessage& Button(int i) { return messages_[1 + 2 * static_cast<size_t>(i)]; }
  CMidiMessage& Led(int i) { return messages_[2 + 2 * static_cast<size_t>(i)]; }

  CMidiMessageBlock<1 + 2 * kButtons> messages_;
  HostAccess& host_;
  CStripResetChannel& resets_;
  std::atomic<int32_t> unitOffset_;
  // Guards litIndex_ and serialises the mixer calls and LED sends.
  CriticalSection lock_;
  int32_t litIndex_ = -1;
  // Set and read under the hub's structure lock (set-up, refresh walks).
  bool subscribed_ = false;
};
