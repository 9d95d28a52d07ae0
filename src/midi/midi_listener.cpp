/*
 * Interprets raw control values and host values into one number, current, and reports it through
 * the virtual typed operations. Deliver picks a helper by mode, the helper moves current or
 * refuses the value, and DeliverCurrent then calls OnFloat or OnBool by kind, followed by OnInt.
 * SetFromHost comes from the other side: it sets current without calling any operation and arms
 * the pickup state that TakeAbsolute checks on later absolute values.
 */
#include "midi/midi_listener.h"

#include <cmath>

#include "host/host_value.h"
#include "midi/midi_message.h"

CMidiListener::CMidiListener(CCreationOrder& order, int32_t inputMode)
    : mode(inputMode), order_(&order), sequence_(order.Next()) {}

// order_ is declared before sequence_, so it is already set when the last initializer calls Next
// through it. Swapping the two members would read an unset pointer.
CMidiListener::CMidiListener(const CMidiListener& other)
    : enabled(other.enabled),
      stepTable(other.stepTable),
      current(other.current),
      onValue(other.onValue),
      offValue(other.offValue),
      toggleValue(other.toggleValue),
      mode(other.mode),
      pickupEnabled(other.pickupEnabled),
      pickupReference(other.pickupReference),
      pickupPending(other.pickupPending),
      order_(other.order_),
      sequence_(order_->Next()) {}

// Leaves order_ and sequence_ alone. Templates keep their listener lists sorted by Sequence, so a
// number that changed while the listener is in a list would break that order.
CMidiListener& CMidiListener::operator=(const CMidiListener& other) {
  enabled = other.enabled;
  stepTable = other.stepTable;
  current = other.current;
  onValue = other.onValue;
  offValue = other.offValue;
  toggleValue = other.toggleValue;
  mode = other.mode;
  pickupEnabled = other.pickupEnabled;
  pickupReference = other.pickupReference;
  pickupPending = other.pickupPending;
  return *this;
}

HRESULT CMidiListener::OnInt(CMidiMessage*, int32_t) { return E_NOTIMPL; }
HRESULT CMidiListener::OnBool(CMidiMessage*, bool) { return E_NOTIMPL; }
HRESULT CMidiListener::OnFloat(CMidiMessage*, float) { return E_NOTIMPL; }
int32_t CMidiListener::ValueKind() { return kFloatDelivery; }
int32_t CMidiListener::MinValue() { return 0; }
int32_t CMidiListener::MaxValue() { return 127; }

int32_t CMidiListener::Limit(int32_t proposed) {
  const int32_t low = MinValue();
  int32_t limited = proposed > low ? proposed : low;
  const int32_t high = MaxValue();
  if (!(limited < high)) limited = high;  // the upper limit wins when the limits cross
  return limited;
}

// Soft takeover: a fader picks the value up only once it reaches or crosses the current one.
bool CMidiListener::TakeAbsolute(int32_t v) {
  if (pickupEnabled && pickupPending) {
    // -1 means that no position is known yet. The first value only records where the fader stands
    // and is refused, even if it equals current.
    if (pickupReference == -1) {
      pickupReference = v;
      return false;
    }
    const uint32_t u = static_cast<uint32_t>(v);
    const uint32_t now = static_cast<uint32_t>(current);
    const uint32_t reference = static_cast<uint32_t>(pickupReference);
    // With current 64 and reference 20, a value of 50 is refused and becomes the reference; 70 is
    // then taken because 50 <= 64 < 70. Coming down from 100, 60 is taken because 60 < 64 <= 100.
    const bool reached = u == now || (u < now && now <= reference) || (reference <= now && now < u);
    if (!reached) {
      pickupReference = v;
      return false;
    }
    pickupPending = 0;
  }
  current = v;
  return true;
}

// A raw value without an entry leaves current as it is, but Deliver still reports it.
void CMidiListener::StepByTable(int32_t v) {
  const auto found = stepTable.find(v);
  if (found != stepTable.end()) current = Limit(current + found->second);
}

void CMidiListener::StepSignMagnitude(int32_t v, int32_t r) {
  const int32_t half = r >> 1;
  const int32_t size = v & half;
  // The bit above the magnitude gives the direction, and set means up. With r = 127, half is 63
  // and the bit is 64, so 67 steps by +3 and 3 steps by -3.
  const int32_t step = (v & (half + 1)) ? size : -size;
  current = Limit(current + step);
}

// The table's entries 1 and 127 add to a step up and a step down (the acceleration of a knob).
void CMidiListener::StepTwosComplement(int32_t v, int32_t r) {
  const int32_t half = r >> 1;
  int32_t step = v & half;
  int32_t key = 1;
  if (v & (half + 1)) {
    // With r = 127, 127 becomes -1, 126 becomes -2 and 64 becomes -64.
    step = -1 - ((~step) & 0x3F);
    key = 127;
  }
  const auto found = stepTable.find(key);
  // The entry is added with its own sign, so speeding up a downward turn takes a negative step
  // under 127: an entry of -2 turns -1 into -3.
  if (found != stepTable.end()) step += found->second;
  current = Limit(current + step);
}

bool CMidiListener::Toggle(int32_t v) {
  if (v != toggleValue) return false;
  current = current == 0 ? 1 : 0;
  return true;
}

bool CMidiListener::SwitchOnOff(int32_t v) {
  // The on value is tested first, so it wins when onValue and offValue are equal.
  if (v == onValue) {
    current = 1;
  } else if (v == offValue) {
    current = 0;
  } else {
    return false;
  }
  return true;
}

HRESULT CMidiListener::Deliver(CMidiMessage* message, int32_t v, int32_t r) {
  if (!enabled) return S_FALSE;
  bool relative = false;
  switch (mode) {
    case kAbsolute:
      if (!TakeAbsolute(v)) return S_FALSE;
      break;
    case kStepTable:
      StepByTable(v);
      relative = true;
      break;
    case kRelativeSignMagnitude:
      StepSignMagnitude(v, r);
      relative = true;
      break;
    case kRelativeTwosComplement:
      StepTwosComplement(v, r);
      relative = true;
      break;
    case kToggle:
      if (!Toggle(v)) return S_FALSE;
      break;
    case kOnOff:
      if (!SwitchOnOff(v)) return S_FALSE;
      break;
    // An unknown mode ignores v and reports current unchanged.
    default:
      break;
  }
  return DeliverCurrent(message, r, relative);
}

// The typed operation of the listener's kind first, then OnInt with the current value.
HRESULT CMidiListener::DeliverCurrent(CMidiMessage* message, int32_t r, bool relative) {
  const int32_t kind = ValueKind();
  if (kind == kFloatDelivery) {
    float f = 0.0f;
    if (relative) {
      const int32_t low = MinValue();
      const int32_t span = MaxValue() - low;
      // A listener whose limits meet has no scale: it reads as 0 rather than a division by zero.
      if (span > 0) f = static_cast<float>(static_cast<double>(current - low) / span);
    } else if (r > 0) {
      f = static_cast<float>(static_cast<double>(current) / r);
    }
    const HRESULT result = OnFloat(message, f);
    // E_NOTIMPL is a failure code, so a listener of float kind that doesn't override OnFloat gets
    // no OnInt either.
    if (FAILED(result)) return result;
  } else if (kind == kBoolDelivery) {
    const HRESULT result = OnBool(message, current != 0);
    if (FAILED(result)) return result;
  }
  return OnInt(message, current);
}

int32_t CMidiListener::SetFromHost(float x, CMidiMessage* message) {
  // Once the fader has taken over, the old current is the fader's own position and becomes the
  // reference. While pickup is pending, the reference already follows the fader and must be kept.
  if (!pickupPending) pickupReference = current;
  if (message) {
    const double unit = ClampHostValue(x);
    if (mode == kStepTable || mode == kRelativeSignMagnitude || mode == kRelativeTwosComplement) {
      const int32_t low = MinValue();
      // Adding 0.5 before truncation rounds halves up: with limits 10 and 20, x = 0.25 gives 2.5 +
      // 0.5 = 3, so current becomes 13.
      current = static_cast<int32_t>(std::trunc(unit * (MaxValue() - low) + 0.5)) + low;
    } else {
      current = static_cast<int32_t>(std::trunc(unit * message->range + 0.5));
    }
  }
  if (pickupReference != current) pickupPending = 1;
  return pickupReference;
}

void CMidiListener::SetBool(int32_t flag) { current = flag ? 1 : 0; }

bool CMidiListener::AddTableEntry(int32_t rawValue, int32_t step) { return stepTable.emplace(rawValue, step); }

void CMidiListener::ClearTable() { stepTable.clear(); }
