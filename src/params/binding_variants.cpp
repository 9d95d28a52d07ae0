/*
 * Ties MIDI controls to mixer parameters in both directions. Input arrives in OnFloat, OnInt or
 * OnBool, which drop it while the binding is inactive and otherwise pass it to SetValue or Touch.
 * In the other direction RefreshOutput takes the caller's value or reads the host's, sends it to
 * the control and stores it as the state the next input starts from. The arm switch reuses the
 * plain switch and replaces only where the value goes and comes from. Both directions work on
 * shared state under lock_.
 */
#include "params/binding_variants.h"

#include "host/host_access.h"
#include "host/host_operations.h"
#include "host/mixer_pass.h"
#include "midi/midi_message.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"

// ---- CContinuousBinding ----

CContinuousBinding::CContinuousBinding(CRefreshListenerSet& refreshes, CMidiMessage* valueMsg, CMidiMessage* feedbackMsg,
                                       CMidiMessage* touchMsg, int32_t touchValue, CMidiMessage* releaseMsg,
                                       int32_t releaseValue)
    : CParamBinding(refreshes),
      valueMsg_(valueMsg),
      feedbackMsg_(feedbackMsg),
      touchMsg_(touchMsg),
      touchValue_(touchValue),
      releaseMsg_(releaseMsg),
      releaseValue_(releaseValue) {
  // Without feedback the control cannot be moved to the host value, so it picks it up instead.
  if (!feedbackMsg_) pickupEnabled = 1;
  AttachInput(valueMsg_);
  if (touchMsg_) AttachInput(touchMsg_);
  if (releaseMsg_) AttachInput(releaseMsg_);
}

CContinuousBinding::~CContinuousBinding() { DetachInputs(); }

// Runs twice for a fader, from its own destructor and again from the base's, so each step must
// stand being repeated. The touch and release messages may be null here.
void CContinuousBinding::DetachInputs() {
  LeaveRefreshSet();
  DetachInput(valueMsg_);
  DetachInput(touchMsg_);
  DetachInput(releaseMsg_);
}

HRESULT CContinuousBinding::OnFloat(CMidiMessage* message, float value) {
  LockGuard guard(lock_);
  if (!active_ || !message || message != valueMsg_) return S_FALSE;
  // A move counts as touched only when both messages exist and the host accepted the last touch.
  const DWORD touchMode = touchMsg_ && releaseMsg_ && touchAccepted_ == 1 ? TouchMode::kTouched : TouchMode::kUntouched;
  return SetValue(MapIn(value), touchMode);
}

HRESULT CContinuousBinding::OnInt(CMidiMessage* message, int32_t value) {
  if (!touchMsg_ || !releaseMsg_) return S_FALSE;  // fixed at construction: no lock needed
  LockGuard guard(lock_);
  if (!active_) return S_FALSE;
  // -1 matches any value. One message may serve for both: with touch 127 and release 0, a 0 fails
  // this test and falls through to the release below.
  if (message == touchMsg_ && (value == touchValue_ || touchValue_ == -1)) {
    const HRESULT result = Touch(TRUE);
    // Anything but S_OK, S_FALSE included, counts as refused: later moves go out as untouched and
    // the release is not passed on.
    touchAccepted_ = result == S_OK ? 1 : 0;
    return result;
  }
  if (message == releaseMsg_ && (value == releaseValue_ || releaseValue_ == -1) && touchAccepted_ == 1)
    return Touch(FALSE);
  return S_FALSE;
}

// OnInt calls this with lock_ already held, so the lock must let the same thread in again.
HRESULT CContinuousBinding::Touch(BOOL flag) {
  LockGuard guard(lock_);
  const MixerRef mixer(Host());
  if (!mixer) return E_UNEXPECTED;
  return mixer->TouchParam(stripKind_, stripNumber_, paramType_, paramNumber_, flag);
}

int32_t CContinuousBinding::TouchAccepted() {
  LockGuard guard(lock_);
  return touchAccepted_;
}

HRESULT CContinuousBinding::ResetOutput() {
  LockGuard guard(lock_);
  if (feedbackMsg_) feedbackMsg_->InvalidateSendCache();
  return S_OK;
}

HRESULT CContinuousBinding::RefreshOutput(std::optional<float> value) {
  LockGuard guard(lock_);
  float v = 0.0f;
  if (value) {
    v = *value;
  } else {
    // A failed read leaves before anything is sent or stored, so control and binding keep their
    // last state.
    KX_RETURN_IF_FAILED(GetValue(&v));
  }
  const float shown = ClampHostValue(MapOut(v));
  if (feedbackMsg_) feedbackMsg_->SendNormalized(shown);
  if (valueMsg_) SetFromHost(shown, valueMsg_);
  return S_OK;
}

// ---- CFaderBinding ----

CFaderBinding::~CFaderBinding() { DetachInputs(); }

// While flipped the host is not told, yet the result is S_OK, which OnInt takes as an accepted
// touch.
HRESULT CFaderBinding::Touch(BOOL flag) {
  if (IsFlipped()) return S_OK;
  return CContinuousBinding::Touch(flag);
}

// ---- CSwitchBinding ----

CSwitchBinding::CSwitchBinding(CRefreshListenerSet& refreshes, CMidiMessage* inputMsg, int32_t onRaw, int32_t offRaw,
                               CMidiMessage* ledOnMsg, int32_t ledOnValue, CMidiMessage* ledOffMsg, int32_t ledOffValue)
    : CParamBinding(refreshes),
      inputMsg_(inputMsg),
      ledOnMsg_(ledOnMsg),
      ledOnValue_(ledOnValue),
      ledOffMsg_(ledOffMsg),
      ledOffValue_(ledOffValue) {
  // Equal raw values mean a key that sends the same thing on every press: 127 and 127 toggle,
  // while 127 and 0 set on and off directly.
  if (onRaw == offRaw) {
    mode = kToggle;
    toggleValue = onRaw;
  } else {
    mode = kOnOff;
    onValue = onRaw;
    offValue = offRaw;
  }
  // Two messages each remember their own last value, which would hide a change back.
  if (ledOnMsg_ && ledOffMsg_ && ledOnMsg_ != ledOffMsg_) {
    // ledState_ filters repeats in their place, as RefreshOutput sends only when the state
    // changes.
    ledOnMsg_->suppressRepeats = false;
    ledOffMsg_->suppressRepeats = false;
  }
  AttachInput(inputMsg_);
}

CSwitchBinding::~CSwitchBinding() {
  LeaveRefreshSet();
  DetachInput(inputMsg_);
}

HRESULT CSwitchBinding::OnBool(CMidiMessage*, bool on) {
  LockGuard guard(lock_);
  if (!active_) return S_FALSE;
  return SetValue(on ? 1.0f : 0.0f, TouchMode::kSwitch);
}

HRESULT CSwitchBinding::ResetOutput() {
  LockGuard guard(lock_);
  if (ledOnMsg_) ledOnMsg_->InvalidateSendCache();
  if (ledOffMsg_) ledOffMsg_->InvalidateSendCache();
  // 2 is neither on nor off, so the next RefreshOutput sends whichever state it finds.
  ledState_ = 2;
  return S_OK;
}

HRESULT CSwitchBinding::RefreshOutput(std::optional<float> value) {
  LockGuard guard(lock_);
  float v = 0.0f;
  if (value) {
    v = *value;
  } else {
    KX_RETURN_IF_FAILED(GetValue(&v));
  }
  // Exactly 0.5 is off. ledState_ follows even without an LED message, because SetBool below needs
  // it.
  if (v > 0.5f) {
    if (ledOnMsg_ && ledState_ != 1) ledOnMsg_->Send(ledOnValue_);
    ledState_ = 1;
  } else {
    if (ledOffMsg_ && ledState_ != 0) ledOffMsg_->Send(ledOffValue_);
    ledState_ = 0;
  }
  // The next toggle starts from the host's state.
  SetBool(ledState_);
  return S_OK;
}

int32_t CSwitchBinding::LedState() {
  LockGuard guard(lock_);
  return ledState_;
}

// ---- CArmSwitchBinding ----

CArmSwitchBinding::~CArmSwitchBinding() { LeaveRefreshSet(); }

template <typename Visit>
void CArmSwitchBinding::ForEachArmable(IHostMixer& mixer, Visit&& visit) {
  const DWORD kind = stripKind_;
  const DWORD number = stripNumber_;
  // A track with the kind flag set has no sends and no items.
  const bool plain = !TrackFlagSet(mixer, kind, number);
  // When the flag is set both counts stay 0: the send and item loops visit nothing, but the plain
  // types are still visited.
  DWORD sends = 0;
  DWORD items = 0;
  if (plain) {
    mixer.GetStripCount(StripKind::kAux, &sends);
    if (sends > kMaxArmSends) sends = kMaxArmSends;
    float itemCount = 0.0f;
    mixer.GetParam(kind, number, ParamType::kEqItemCount, 0, &itemCount);
    items = CountFromHost(itemCount, kMaxNestedArmCalls);
  }
  for (DWORD type : kArmableTypes) {
    if (ArmKind(static_cast<int32_t>(type)) != S_OK || Validate(kind, number, type, 0) != S_OK) continue;
    switch (type) {
      case ParamType::kSendLevel:
      case ParamType::kSendPan:
        for (DWORD send = 0; send < sends; ++send) visit(type, send);
        break;
      case ParamType::kEqParam: {
        // Shared by all items, to bound the nested host calls. Each item costs one for its
        // sub-count and one for each entry: from 10, two items with 4 entries use it up and a
        // third is not read.
        DWORD budget = kMaxNestedArmCalls;
        for (DWORD item = 0; item < items && budget > 0; ++item) {
          --budget;  // the sub-count read
          float subCount = 0.0f;
          mixer.GetParam(kind, number, ParamType::kEqParamCount, item, &subCount);
          const DWORD entries = CountFromHost(subCount, budget);
          // entries must not exceed budget, or this unsigned subtraction would wrap and lift the
          // bound.
          budget -= entries;
          for (DWORD sub = 0; sub < entries; ++sub) visit(type, NestedNumber(item, sub));
        }
        break;
      }
      default:
        visit(type, 0);
        break;
    }
  }
}

// When arming everything, any value above 0 arms and the rest disarms. S_OK then says only that
// there was a mixer, as the single SetArm results are not looked at.
HRESULT CArmSwitchBinding::SetValue(float value, DWORD touchMode) {
  LockGuard guard(lock_);
  if (!ArmsAll()) return CSwitchBinding::SetValue(value, touchMode);
  const MixerRef mixer(Host());
  if (!mixer) return E_UNEXPECTED;
  const BOOL on = value > 0.0f ? TRUE : FALSE;
  ForEachArmable(*mixer.Get(),
                 [&](DWORD type, DWORD number) { mixer->SetArm(stripKind_, stripNumber_, type, number, on); });
  return S_OK;
}

HRESULT CArmSwitchBinding::RefreshOutput(std::optional<float> value) {
  LockGuard guard(lock_);
  if (!ArmsAll()) return CSwitchBinding::RefreshOutput(value);
  bool armed = false;
  if (const MixerRef mixer{Host()}) {
    ForEachArmable(*mixer.Get(), [&](DWORD type, DWORD number) {
      BOOL flag = FALSE;
      mixer->GetArm(stripKind_, stripNumber_, type, number, &flag);
      if (flag == 1) armed = true;
    });
  }
  // One armed parameter is enough to light the LED, and without a mixer it shows off. The caller's
  // value is not used in this mode; passing a computed one also keeps the base from reading the
  // host.
  return CSwitchBinding::RefreshOutput(armed ? 1.0f : 0.0f);
}
