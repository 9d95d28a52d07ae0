// The master fader: a touch-sensitive motor fader on the volume of the main output that
// STATE_MASTER_INDEX names, following that state from set-up to destruction.
//
// Threads: the binding guards itself; the rebinding runs on the thread that changes the state.
#pragma once

#include <cstdint>
#include <memory>

#include "midi/refresh_listener.h"
#include "params/surface_state.h"
#include "platform/com_types.h"

class CContinuousBinding;
class CMidiMessage;
class CControlOwner;
class CMidiOwner;

class CMasterSection : public CStateObserver, public CRefreshListener {
 public:
  // owner (through which the motor position goes out) must outlive the section.
  explicit CMasterSection(CControlOwner* owner);
  ~CMasterSection() override;

  // Builds the fader binding once (E_OUTOFMEMORY, then no fader) and binds it to the chosen
  // output; a later call makes the next refresh send the motor position again. UI thread.
  HRESULT SetUp();
  // Rebinds the fader to the main output STATE_MASTER_INDEX names now. 0.
  int32_t OnStateChanged(int32_t id, int32_t value) override;
  // The binding refreshes itself; nothing to do here.
  HRESULT Refresh(DWORD, DWORD) override { return S_OK; }

  CContinuousBinding* Fader() { return fader_.get(); }

 private:
  std::unique_ptr<CMidiMessage> faderMsg_;
  std::unique_ptr<CMidiMessage> faderTouchMsg_;
  std::unique_ptr<CContinuousBinding> fader_;
};
