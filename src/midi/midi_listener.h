// Base of every object that receives control values from message templates: turns a raw value
// into the current value by input mode and calls the typed operations.
#pragma once

#include <cstdint>

#include "midi/creation_order.h"
#include "midi/step_table.h"
#include "platform/com_types.h"

class CMidiMessage;

class CMidiListener {
 public:
  enum InputMode : int32_t {
    kAbsolute = 0,
    kStepTable = 1,
    kRelativeSignMagnitude = 2,
    kRelativeTwosComplement = 3,
    kToggle = 4,
    kOnOff = 5,
  };
  enum DeliveryKind : int32_t { kFloatDelivery = 0, kBoolDelivery = 1, kIntDelivery = 2 };

  // Placed in the module's creation order, which must outlive the listener.
  explicit CMidiListener(CCreationOrder& order, int32_t inputMode = kAbsolute);
  // A copy is a new listener: it gets its own place in creation order.
  CMidiListener(const CMidiListener& other);
  CMidiListener& operator=(const CMidiListener& other);

  // Each returns E_NOTIMPL in the base.
  virtual HRESULT OnInt(CMidiMessage* message, int32_t value);
  virtual HRESULT OnBool(CMidiMessage* message, bool on);
  virtual HRESULT OnFloat(CMidiMessage* message, float value);
  // kFloatDelivery (0, the base), kBoolDelivery (1); anything else delivers integers only.
  virtual int32_t ValueKind();
  // Limits of the relative and step modes and of their float scale; base 0 and 127.
  virtual int32_t MinValue();
  virtual int32_t MaxValue();

  // Called by a template with a raw value v and its full scale r, on the MIDI input thread of
  // the template's unit. S_FALSE when disabled or when the mode takes no value; else the typed
  // operations' result. Virtual so that a listener reached from several threads (templates of
  // two units, or input and refresh) can hold its lock around the whole interpretation.
  virtual HRESULT Deliver(CMidiMessage* message, int32_t v, int32_t r);
  // Re-synchronises current from a host value x (clamped to 0..1, NaN as 0) and re-arms soft
  // takeover when it moved; returns the pickup reference. A null message changes only the reference.
  int32_t SetFromHost(float x, CMidiMessage* message);
  void SetBool(int32_t flag);
  // An existing entry keeps its step. False when the raw value had an entry or the table is
  // full (StepTable::kCapacity entries): the table is then unchanged.
  bool AddTableEntry(int32_t rawValue, int32_t step);
  void ClearTable();

  uint64_t Sequence() const { return sequence_; }

  // Set by the derived class and its owners; no lock here (derived classes lock around Deliver
  // and SetFromHost when two threads reach them).
  int32_t enabled = 1;
  StepTable stepTable;
  int32_t current = 0;
  int32_t onValue = 0;
  int32_t offValue = 0;
  int32_t toggleValue = 0;
  int32_t mode = kAbsolute;
  int32_t pickupEnabled = 0;
  int32_t pickupReference = -1;
  int32_t pickupPending = 1;

 protected:
  // Not virtual: a listener is never deleted through this base.
  ~CMidiListener() = default;

 private:
  int32_t Limit(int32_t proposed);
  // One per input mode: each moves current; false when the value is not taken.
  bool TakeAbsolute(int32_t v);
  void StepByTable(int32_t v);
  void StepSignMagnitude(int32_t v, int32_t r);
  void StepTwosComplement(int32_t v, int32_t r);
  bool Toggle(int32_t v);
  bool SwitchOnOff(int32_t v);
  HRESULT DeliverCurrent(CMidiMessage* message, int32_t r, bool relative);

  CCreationOrder* order_;
  uint64_t sequence_;
};

// A key or switch that acts on the raw value in OnInt (0..127); the typed float and bool
// operations stay the base's E_NOTIMPL.
class CIntListener : public CMidiListener {
 public:
  using CMidiListener::CMidiListener;
  int32_t ValueKind() override { return kIntDelivery; }

 protected:
  ~CIntListener() = default;
};
