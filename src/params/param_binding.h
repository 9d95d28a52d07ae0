// A binding ties one hardware control to one parameter of the host's mixer, addressed by strip
// kind (0 tracks, 1 auxes, 2 mains, 4 buses), strip number, parameter type and parameter number.
// Input arrives through the listener part and becomes SetParam; the host value goes back out to
// the hardware on refresh. A binding whose coordinates name nothing in the project stays silent
// and shows 0.0.
//
// Locks: lock_ guards the coordinates, the flags, the listener fields and every host call of the
// binding (level 5 of the order in params/state_registry.h): it is taken on the MIDI-input thread
// (input), the refresh thread (inside the hub's lock) and wherever strips rebind (in a state's
// notification). Nothing called under it changes a state or takes the hub's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/host_numbers.h"
#include "host/host_value.h"
#include "midi/midi_listener.h"
#include "midi/refresh_listener.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CMidiMessage;
class HostAccess;
struct IHostMixer;

// Counts from the host are not believed beyond this: more items or sub-entries than the 16-bit
// halves of a nested parameter number can name.
constexpr DWORD kNestedEntryLimit = 0x10000;

// A count the host reports as a float, truncated; NaN, negative and huge values are bounded.
DWORD CountFromHost(float value, DWORD limit);

class CParamBinding : public CMidiListener, public CRefreshListener {
 public:
  // Coordinates 0, active, refreshed with mask 1; attached to no message yet. Host calls go to
  // host, which must outlive the binding.
  explicit CParamBinding(CRefreshListenerSet& refreshes);
  ~CParamBinding() override;

  // Listener part: the base ignores all input (S_FALSE).
  HRESULT OnInt(CMidiMessage* message, int32_t value) override;
  HRESULT OnBool(CMidiMessage* message, bool on) override;
  HRESULT OnFloat(CMidiMessage* message, float value) override;
  int32_t ValueKind() override { return kFloatDelivery; }
  int32_t MinValue() override { return 0; }
  int32_t MaxValue() override { return 127; }

  // E_INVALIDARG (nothing changed) when the strip is out of range for the current kind or the
  // mixer is missing; otherwise stores it and asks for a refresh.
  virtual HRESULT SetStripNumber(DWORD number);
  // Validates the kind and strip with the current type and number and stores them either way:
  // valid activates (S_OK), invalid deactivates (S_FALSE).
  virtual HRESULT SetStrip(DWORD kind, DWORD number);
  // Validates the new coordinates and stores them either way: S_OK and a refresh when valid,
  // S_FALSE when not. Leaves `active` alone.
  virtual HRESULT Bind(DWORD kind, DWORD number, DWORD type, DWORD paramNumber);
  // Bind with the number (sub-index << 16) | item, each taken as 16 bits.
  virtual HRESULT BindNested(DWORD kind, DWORD number, DWORD type, DWORD item, DWORD subIndex);
  // E_FAIL unless the type is armable and the coordinates valid; else the host's result.
  virtual HRESULT SetParamArm(BOOL on);
  virtual HRESULT GetParamArm(BOOL* flag);
  // A change to non-zero asks for a refresh.
  virtual HRESULT SetActive(int32_t flag);
  // Shows off / bottom.
  virtual HRESULT Blank();
  // The next refresh sends its output again even when unchanged.
  virtual HRESULT ResetOutput() = 0;
  // Validates (1 or a negative result is returned unchanged), sets the host parameter and asks
  // for a refresh aimed at this binding whatever the host answered; returns the host's result.
  virtual HRESULT SetValue(float value, DWORD touchMode);
  virtual HRESULT GetValue(float* value);
  // The host's text for the current value, always terminated inside the buffer.
  virtual HRESULT GetValueText(LPSTR buffer, DWORD length);
  // Shows `value`, or the host's value when none is given.
  virtual HRESULT RefreshOutput(std::optional<float> value) = 0;

  // Refresh part: a valid active binding shows the host value, an invalid one 0.0.
  HRESULT Refresh(DWORD flags, DWORD cookie) override;
  // Holds the lock around the whole interpretation: the refresh thread re-synchronises the same
  // listener fields.
  HRESULT Deliver(CMidiMessage* message, int32_t v, int32_t r) override;

  // Listener fields that the owner changes while input may arrive; taken under the lock.
  void SetInputEnabled(int32_t flag);
  void SetInputMode(int32_t inputMode);
  // Inserts or replaces one step-table entry, never allocating; false (and the table unchanged)
  // when the raw value has no entry and the table is full.
  bool SetTableStep(int32_t rawValue, int32_t step);
  void ClearSteps();

  DWORD StripKind();
  DWORD StripNumber();
  DWORD ParamType();
  DWORD ParamNumber();
  int32_t IsActive();

  // S_FALSE when the strip number is not below the host's count for the kind; E_UNEXPECTED
  // without a mixer.
  static HRESULT StripOutOfRange(HostAccess& host, DWORD kind, DWORD number);
  // S_OK for armable types (0, 1, 2, 21, 22, 29, 35), S_FALSE for the other known ones, E_UNEXPECTED for
  // 26, 30..32, negative types and types above 35.
  static HRESULT ArmKind(int32_t type);
  // S_OK when the coordinates name an existing parameter, S_FALSE when not, or a failure of the
  // host.
  static HRESULT Validate(HostAccess& host, DWORD kind, DWORD number, DWORD type, DWORD paramNumber);
  // For the two-level types 29 and 35: item (bits 0..15) below the item count and sub-index
  // (bits 16..31) below the item's sub-count. E_UNEXPECTED without a mixer.
  static HRESULT NestedIndexValid(HostAccess& host, DWORD kind, DWORD number, DWORD type, DWORD paramNumber);
  // The same with a mixer reference the caller holds (null when the host holds none).
  static HRESULT StripOutOfRange(IHostMixer* mixer, DWORD kind, DWORD number);
  static HRESULT Validate(IHostMixer* mixer, DWORD kind, DWORD number, DWORD type, DWORD paramNumber);
  static HRESULT NestedIndexValid(IHostMixer* mixer, DWORD kind, DWORD number, DWORD type, DWORD paramNumber);

 protected:
  HRESULT Validate(DWORD kind, DWORD number, DWORD type, DWORD paramNumber) {
    return Validate(Host(), kind, number, type, paramNumber);
  }
  // Detaching waits for a routing pass of another thread that may still be delivering.
  HRESULT AttachInput(CMidiMessage* message);
  void DetachInput(CMidiMessage* message);

  CriticalSection lock_;
  DWORD stripKind_ = 0;
  DWORD stripNumber_ = 0;
  DWORD paramType_ = 0;
  DWORD paramNumber_ = 0;
  int32_t active_ = 1;
};
