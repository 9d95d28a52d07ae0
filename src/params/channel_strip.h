// One vertical strip of a unit: motor fader, knob, mute, solo and select/record buttons with
// their LEDs, and one cell of the unit's display. The strip decides from the surface states what
// each control drives (flip, encoder assignment, send keys, arm-mode keys, CTRL) and keeps the
// five bindings pointed at the host strip the bank puts under it.
//
// Locks: lock_ guards the host strip shown, the send index, the binding pointers and the use of
// the display, and is held for a whole rebinding, so a rebind on one thread never undoes a newer
// strip or mode set on another. It is taken under a state's lock (notifications), under the hub's lock (refresh) and
// under the reset channel's lock; under it only bindings' locks are taken. A strip never
// subscribes, builds a binding or joins the refresh set while holding it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/midi_message.h"
#include "midi/refresh_listener.h"
#include "params/strip_reset.h"
#include "params/surface_state.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CMidiOwner;
class CControlOwner;
class HostAccess;
class CParamBinding;
class CContinuousBinding;
class CFaderBinding;
class CSwitchBinding;
class CArmSwitchBinding;
class CStripDisplay;

class CStripBase : public CRefreshListener, public CStateObserver {
 public:
  // cell 0..7 is the strip's place in its unit; stripNumber the host strip it starts on; the
  // set's host answers its requests; both must outlive it.
  CStripBase(int32_t cell, DWORD stripNumber, CRefreshListenerSet& refreshes, CStateRegistry& states);
  ~CStripBase() override;

  // Refreshed with mask 1; the plain strip shows nothing.
  HRESULT Refresh(DWORD flags, DWORD cookie) override;
  virtual HRESULT SetUp();
  // The unit's display, or null to detach it; once this returns no refresh of the strip writes
  // to the display attached before, so a unit detaches its display before destroying it.
  virtual void AttachDisplay(CStripDisplay* display);
  // Shows host strip (kind, number) and rebinds; the result of Apply.
  virtual HRESULT SetStrip(DWORD kind, DWORD number);
  // Rebinds every binding; a binding that Rebind leaves alone follows with its own SetStrip.
  virtual int32_t Apply();
  // 0 when the strip rebound the binding itself; the plain strip leaves it to Apply (1).
  virtual int32_t Rebind(CParamBinding* binding);

  int32_t Cell() const { return cell_; }
  DWORD StripKind();
  DWORD StripNumber();

 protected:
  // Adds a binding to the set, once; under lock_.
  void AddBinding(CParamBinding* binding);
  CStripDisplay* Display() const { return display_.load(std::memory_order_acquire); }

  CriticalSection lock_;
  DWORD stripKind_ = 0;
  DWORD stripNumber_ = 0;

 private:
  const int32_t cell_;
  std::atomic<CStripDisplay*> display_{nullptr};
  // Under lock_. Owned by the derived strip.
  std::vector<CParamBinding*> bindings_;
};

class CChannelStrip final : public CStripBase, private CStripResetTarget {
 public:
  // sendIndex_ while no send key is held.
  static constexpr int32_t kNoSend = 9;

  // The templates send through owner and the bindings call its host; owner must outlive the
  // strip. Nothing is bound or subscribed until SetUp.
  CChannelStrip(int32_t cell, DWORD stripNumber, CControlOwner& owner);
  ~CChannelStrip() override;

  // Writes the strip's name and value text to its display cell on a refresh with bit 0.
  HRESULT Refresh(DWORD flags, DWORD cookie) override;
  // Gives the templates their MIDI numbers, builds the five bindings and subscribes to the
  // states, whose first deliveries rebind. A binding that could not be built is built by the next
  // call (E_OUTOFMEMORY meanwhile); a complete strip is left as it is.
  HRESULT SetUp() override;
  // E_UNEXPECTED for null; 0 otherwise (a binding that is not one of the five stays as it is).
  int32_t Rebind(CParamBinding* binding) override;
  int32_t OnStateChanged(int32_t id, int32_t value) override;

  // The next refresh sends the fader position and every LED again; requests made to an earlier
  // connection are forgotten, so the bindings ask the host again.
  void ResetOutput();

  CFaderBinding* Fader();
  CContinuousBinding* Knob();
  CArmSwitchBinding* RecordButton();
  CSwitchBinding* MuteButton();
  CSwitchBinding* SoloButton();
  int32_t SendIndex() const { return sendIndex_.load(std::memory_order_relaxed); }

 private:
  // The bindings a state rule rebinds, made in this order.
  enum RebindSet : uint8_t { kRecord = 1, kFader = 2, kKnob = 4, kMute = 8, kSolo = 16 };

  HRESULT SetUpAgain();
  // Subscribes to every state the strip follows. The states cannot change meanwhile (the
  // registry's change lock is held throughout), so the rebinds their first deliveries ask for are
  // gathered and each made once: before the send index they read changes, and at the end.
  void SubscribeGathered();
  // Under the registry's change lock.
  void RebindOrGather(uint8_t which);
  void RebindGathered();
  void OnStripReset(const StripReset& reset) override;
  // Under lock_.
  void RebindEach(uint8_t which);
  void RebindFader();
  void RebindKnob();
  void RebindRecord();
  void RebindMute();
  void RebindSolo();
  void SetKnobStep(int32_t extra);

  CMidiMessage faderMsg_;
  CMidiMessage touchMsg_;
  CMidiMessage knobMsg_;
  CMidiMessage muteMsg_;
  CMidiMessage muteLed_;
  CMidiMessage soloMsg_;
  CMidiMessage soloLed_;
  CMidiMessage selectMsg_;
  CMidiMessage recordLed_;

  // Written under lock_, read under it.
  std::unique_ptr<CFaderBinding> fader_;
  std::unique_ptr<CContinuousBinding> knob_;
  std::unique_ptr<CArmSwitchBinding> recordButton_;
  std::unique_ptr<CSwitchBinding> muteButton_;
  std::unique_ptr<CSwitchBinding> soloButton_;
  std::atomic<int32_t> sendIndex_{kNoSend};
  // Under the registry's change lock.
  bool gathering_ = false;
  uint8_t gathered_ = 0;
  CStripResetChannel& resets_;
};
