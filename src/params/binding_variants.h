// The bindings that controls use: continuous controls (knobs, faders) with optional touch, the
// touch-sensitive motor fader, buttons with an LED, and the record button that can arm every
// armable parameter of its strip.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "params/param_binding.h"

class CMidiMessage;
class HostAccess;
struct IHostMixer;

class CContinuousBinding : public CParamBinding {
 public:
  // valueMsg moves the parameter (required); feedbackMsg shows the host value (may be valueMsg
  // or null: then soft takeover is on). Touch and release are reported only when both messages
  // are set; a value of -1 matches any value.
  CContinuousBinding(CRefreshListenerSet& refreshes, CMidiMessage* valueMsg, CMidiMessage* feedbackMsg, CMidiMessage* touchMsg,
                     int32_t touchValue, CMidiMessage* releaseMsg, int32_t releaseValue);
  ~CContinuousBinding() override;

  // Touch and release (S_FALSE for anything else).
  HRESULT OnInt(CMidiMessage* message, int32_t value) override;
  // Sets the parameter from valueMsg, touch mode 0 while the host holds our touch, else 2.
  HRESULT OnFloat(CMidiMessage* message, float value) override;

  HRESULT ResetOutput() override;
  // Sends the (clamped) value on feedbackMsg and puts the control's position back to it.
  HRESULT RefreshOutput(std::optional<float> value) override;
  virtual HRESULT Touch(BOOL flag);
  virtual float MapIn(float value) { return value; }
  virtual float MapOut(float value) { return value; }

  int32_t TouchAccepted();

 protected:
  void DetachInputs();

 private:
  CMidiMessage* const valueMsg_;
  CMidiMessage* const feedbackMsg_;
  CMidiMessage* const touchMsg_;
  const int32_t touchValue_;
  CMidiMessage* const releaseMsg_;
  const int32_t releaseValue_;
  int32_t touchAccepted_ = 0;
};

class CFaderBinding : public CContinuousBinding {
 public:
  using CContinuousBinding::CContinuousBinding;
  ~CFaderBinding() override;

  // While flipped the fader drives something other than volume: touch stays with us (S_OK).
  HRESULT Touch(BOOL flag) override;
  // Set by the owning strip when it rebinds the fader.
  void SetFlipped(int32_t flag) { flipped_.store(flag ? 1 : 0, std::memory_order_relaxed); }
  int32_t IsFlipped() const { return flipped_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint8_t> flipped_{0};
};

class CSwitchBinding : public CParamBinding {
 public:
  // onRaw equal to offRaw toggles on that value; otherwise onRaw sets and offRaw clears. The LED
  // messages may be null, or one message with two values.
  CSwitchBinding(CRefreshListenerSet& refreshes, CMidiMessage* inputMsg, int32_t onRaw, int32_t offRaw, CMidiMessage* ledOnMsg,
                 int32_t ledOnValue, CMidiMessage* ledOffMsg, int32_t ledOffValue);
  ~CSwitchBinding() override;

  int32_t ValueKind() override { return kBoolDelivery; }
  // Sets 1.0 or 0.0 with touch mode 1.
  HRESULT OnBool(CMidiMessage* message, bool on) override;

  // The next refresh sends the LED again.
  HRESULT ResetOutput() override;
  // On strictly above 0.5; the LED message goes out only when the LED changes.
  HRESULT RefreshOutput(std::optional<float> value) override;

  // 2 until the first refresh and after ResetOutput, then 1 on or 0 off.
  int32_t LedState();

 private:
  CMidiMessage* const inputMsg_;
  CMidiMessage* const ledOnMsg_;
  const int32_t ledOnValue_;
  CMidiMessage* const ledOffMsg_;
  const int32_t ledOffValue_;
  int32_t ledState_ = 2;
};

// Bound to record arm number 1 it arms (and shows) every armable parameter of the strip;
// bound to anything else it is a plain switch.
class CArmSwitchBinding : public CSwitchBinding {
 public:
  static constexpr DWORD kArmableTypes[] = {ParamType::kVolume,  ParamType::kPan,       ParamType::kMute,
                                            ParamType::kEqParam, ParamType::kSendLevel, ParamType::kSendPan};
  // A strip of a real project has its three own armable parameters, two per aux send and a few
  // dozen EQ entries, far below these. A host's counts go no further, so that a refresh of a
  // hostile host stays short: at most 2 x kMaxArmSends arm calls for the sends, and at most
  // kMaxNestedArmCalls host calls (sub-count reads and arm calls) for the EQ entries.
  static constexpr DWORD kMaxArmSends = 128;
  static constexpr DWORD kMaxNestedArmCalls = 256;

  using CSwitchBinding::CSwitchBinding;
  ~CArmSwitchBinding() override;

  // Arms (value above 0) or disarms everything: S_OK, E_UNEXPECTED without a mixer. Asks for no
  // refresh: the LED follows at the next general refresh.
  HRESULT SetValue(float value, DWORD touchMode) override;
  // On when any armable parameter reports armed.
  HRESULT RefreshOutput(std::optional<float> value) override;

 private:
  bool ArmsAll() const { return paramType_ == ParamType::kRecordArm && paramNumber_ == 1; }
  // Visits (type, number) of every armable parameter of the strip; called under the lock.
  template <typename Visit>
  void ForEachArmable(IHostMixer& mixer, Visit&& visit);
};
