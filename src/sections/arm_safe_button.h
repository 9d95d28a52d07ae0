// The arm-mode key pressed with SHIFT held disarms every track. Without SHIFT the key acts only
// through STATE_ARM_HELD, which the unit's map binds to the same control.
#pragma once

#include <cstdint>
#include <memory>

#include "midi/midi_listener.h"
#include "platform/com_types.h"

class CMidiMessage;
class CControlOwner;
class CStateRegistry;
class CMidiOwner;
class HostAccess;

class CArmSafeButton final : public CIntListener {
 public:
  // owner (through which the host is reached) must outlive the button.
  explicit CArmSafeButton(CControlOwner* owner);
  ~CArmSafeButton();
  CArmSafeButton(const CArmSafeButton&) = delete;
  CArmSafeButton& operator=(const CArmSafeButton&) = delete;

  // Listens to the key (once). S_OK. UI thread.
  HRESULT SetUp();
  // Any non-zero value with SHIFT held clears record arm on every track (the mixer's result);
  // anything else 1. MIDI input thread.
  HRESULT OnInt(CMidiMessage* message, int32_t value) override;

 private:
  HostAccess& host_;
  CStateRegistry& states_;
  std::unique_ptr<CMidiMessage> keyMsg_;
};
