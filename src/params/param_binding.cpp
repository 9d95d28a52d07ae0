/*
 * Turns a binding's kind, strip, type and number into checked calls on the host mixer. Coordinates
 * are tested against the type tables below and the strip and item counts that the host reports.
 * Rebinding to valid coordinates and setting a value end in RequestUpdate, so the hardware is
 * written later, when Refresh hands RefreshOutput either no value (show the host's) or 0.0. The
 * static checks come in two forms, one that takes a mixer reference for itself and one that uses
 * the caller's, so a caller can check and act on the same mixer.
 */
#include "params/param_binding.h"

#include <cstring>
#include <initializer_list>

#include "host/host_access.h"
#include "host/host_operations.h"
#include "host/mixer_pass.h"
#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"

namespace {

// Sets of parameter types, one bit per type.
using TypeSet = uint64_t;

// A type must be below 64, the width of the set. Types({0, 2}) gives binary 101, that is 5.
constexpr TypeSet Types(std::initializer_list<DWORD> types) {
  TypeSet set = 0;
  for (DWORD type : types) set |= TypeSet{1} << type;
  return set;
}

// Both ends are included: TypeRange(2, 4) sets bits 2, 3 and 4, that is 28.
constexpr TypeSet TypeRange(DWORD first, DWORD last) {
  TypeSet set = 0;
  for (DWORD type = first; type <= last; ++type) set |= TypeSet{1} << type;
  return set;
}

// The bound is tested first because callers pass any DWORD, and a shift by 64 or more is
// undefined.
constexpr bool Contains(TypeSet set, DWORD type) { return type <= ParamType::kLast && ((set >> type) & 1) != 0; }

using namespace ParamType;

// The types each kind of strip has, besides the nested ones; a track's also follow its kind flag.
struct KindTypes {
  // Tracks have no row, as their set depends on a flag read from the host. A kind without a row
  // has no valid type apart from the nested ones.
  DWORD kind;
  TypeSet types;
};
constexpr KindTypes kStripTypes[] = {
    {StripKind::kAux,
     Types({kVolume, kPan, kEveryStripA, kEveryStripB, kSendPreFader, kSendLevel, kSendPan, kEveryStripC})},
    {StripKind::kMain, Types({kVolume, kPan, kPlainTrackMainBus, kEveryStripA, kEveryStripB, kEveryStripC})},
    {StripKind::kBus, Types({kVolume, kPan, kMute, kSolo, kPlainTrackMainBus, kEveryStripA, kEveryStripB, kSendEnable,
                             kSendPreFader, kSendLevel, kSendPan, kSendMute, kEveryStripC})},
};
// Common to both sorts of track; Validate adds one of the next two sets according to the flag.
constexpr TypeSet kTrackTypes =
    TypeRange(kVolume, kRecordArm) | TypeRange(kTrackA, kEveryStripB) | Types({kCurrentStrip, kEveryStripC, kTrackC});
constexpr TypeSet kFlaggedTrackTypes = TypeRange(kFlaggedTrackA, kFlaggedTrackD);
constexpr TypeSet kPlainTrackTypes =
    Types({kPlainTrackA, kPlainTrackB, kPlainTrackMainBus}) | TypeRange(kSendEnable, kSendMute);
// Sends of a flagged track: only these numbers exist.
constexpr DWORD kFlaggedTrackSends = 2;

// A known type in neither this set nor the next makes ArmKind answer S_FALSE.
constexpr TypeSet kArmableTypes = Types({kVolume, kPan, kMute, kSendLevel, kSendPan, kEffectParam, kEqParam});
// Types that have no arming at all (asking is an error, not a no).
constexpr TypeSet kUnarmableTypes = Types({kEffectName, kNoStripA, kNoStripB, kEqEnable});

}  // namespace

// Both bounds are tested before the cast, since converting a float that does not fit a DWORD is
// undefined. With a limit of 65536, 3.9 gives 3 and 70000.0 gives 65536.
DWORD CountFromHost(float value, DWORD limit) {
  if (!(value >= 1.0f)) return 0;  // NaN and negatives too
  if (value >= static_cast<float>(limit)) return limit;
  return static_cast<DWORD>(value);
}

CParamBinding::CParamBinding(CRefreshListenerSet& refreshes)
    : CMidiListener(refreshes.Order(), kAbsolute), CRefreshListener(kRefreshBindings, refreshes) {}

// Leaves while lock_ and the coordinates still exist, because Refresh uses them.
CParamBinding::~CParamBinding() { LeaveRefreshSet(); }

HRESULT CParamBinding::AttachInput(CMidiMessage* message) {
  if (!message) return E_POINTER;
  return message->AddListener(this);
}

// Must not be called with lock_ held: the pass waited for may itself be waiting for lock_ in
// Deliver, and neither would go on.
void CParamBinding::DetachInput(CMidiMessage* message) {
  if (!message || message->RemoveListener(this) != S_OK) return;
  // A routing pass on another thread may still be delivering to this binding.
  if (CMidiOwner* owner = message->Owner()) owner->Router().WaitForPasses();
}

HRESULT CParamBinding::Deliver(CMidiMessage* message, int32_t v, int32_t r) {
  LockGuard guard(lock_);
  return CMidiListener::Deliver(message, v, r);
}

HRESULT CParamBinding::OnInt(CMidiMessage*, int32_t) { return S_FALSE; }
HRESULT CParamBinding::OnBool(CMidiMessage*, bool) { return S_FALSE; }
HRESULT CParamBinding::OnFloat(CMidiMessage*, float) { return S_FALSE; }

void CParamBinding::SetInputEnabled(int32_t flag) {
  LockGuard guard(lock_);
  enabled = flag;
}

void CParamBinding::SetInputMode(int32_t inputMode) {
  LockGuard guard(lock_);
  mode = inputMode;
}

bool CParamBinding::SetTableStep(int32_t rawValue, int32_t step) {
  LockGuard guard(lock_);
  return stepTable.insert_or_assign(rawValue, step);
}

void CParamBinding::ClearSteps() {
  LockGuard guard(lock_);
  ClearTable();
}

// Each getter locks on its own, so two calls in a row may see coordinates from different rebinds.
DWORD CParamBinding::StripKind() {
  LockGuard guard(lock_);
  return stripKind_;
}
DWORD CParamBinding::StripNumber() {
  LockGuard guard(lock_);
  return stripNumber_;
}
DWORD CParamBinding::ParamType() {
  LockGuard guard(lock_);
  return paramType_;
}
DWORD CParamBinding::ParamNumber() {
  LockGuard guard(lock_);
  return paramNumber_;
}
int32_t CParamBinding::IsActive() {
  LockGuard guard(lock_);
  return active_;
}

HRESULT CParamBinding::StripOutOfRange(HostAccess& host, DWORD kind, DWORD number) {
  const MixerRef mixer(host);
  return StripOutOfRange(mixer.Get(), kind, number);
}

HRESULT CParamBinding::StripOutOfRange(IHostMixer* mixer, DWORD kind, DWORD number) {
  if (!mixer) return E_UNEXPECTED;
  // Starts at 0, so a host that writes no count puts every strip out of range. With a count of 8,
  // strip 7 passes and strip 8 does not.
  DWORD count = 0;
  mixer->GetStripCount(kind, &count);
  return number >= count ? S_FALSE : S_OK;
}

HRESULT CParamBinding::ArmKind(int32_t type) {
  // Tested while still signed: a DWORD type too large for int32_t arrives negative and is refused
  // here.
  if (type < 0 || type > static_cast<int32_t>(ParamType::kLast)) return E_UNEXPECTED;
  const DWORD known = static_cast<DWORD>(type);
  if (Contains(kArmableTypes, known)) return S_OK;
  return Contains(kUnarmableTypes, known) ? E_UNEXPECTED : S_FALSE;
}

HRESULT CParamBinding::Validate(HostAccess& host, DWORD kind, DWORD number, DWORD type, DWORD paramNumber) {
  const MixerRef mixer(host);
  return Validate(mixer.Get(), kind, number, type, paramNumber);
}

HRESULT CParamBinding::Validate(IHostMixer* mixer, DWORD kind, DWORD number, DWORD type, DWORD paramNumber) {
  // Leaving here is also what makes the dereference of mixer below valid.
  if (StripOutOfRange(mixer, kind, number) != S_OK) return S_FALSE;  // also without a mixer
  bool valid = false;
  if (kind == StripKind::kTrack) {
    bool flagged = false;
    // A failure to read the flag goes back to the caller unchanged; it is the one negative result
    // this method gives.
    KX_RETURN_IF_FAILED(ReadTrackFlag(*mixer, kind, number, &flagged));
    // Send numbers 0 and 1 pass and 2 does not. On other strips the send number is not checked,
    // only the type.
    if (flagged && type == kSendLevel) return paramNumber < kFlaggedTrackSends ? S_OK : S_FALSE;
    valid = Contains(kTrackTypes | (flagged ? kFlaggedTrackTypes : kPlainTrackTypes), type);
  } else {
    for (const KindTypes& entry : kStripTypes)
      if (entry.kind == kind) valid = Contains(entry.types, type);
  }
  // For the nested types the index check replaces the answer of the tables, whatever the kind. Its
  // failures count as not valid.
  if (type == kEffectParam || type == kEqParam) valid = NestedIndexValid(mixer, kind, number, type, paramNumber) == S_OK;
  return valid ? S_OK : S_FALSE;
}

HRESULT CParamBinding::NestedIndexValid(HostAccess& host, DWORD kind, DWORD number, DWORD type, DWORD paramNumber) {
  const MixerRef mixer(host);
  return NestedIndexValid(mixer.Get(), kind, number, type, paramNumber);
}

HRESULT CParamBinding::NestedIndexValid(IHostMixer* mixer, DWORD kind, DWORD number, DWORD type, DWORD paramNumber) {
  if (!mixer) return E_UNEXPECTED;
  // Any type other than kEffectParam is treated as the EQ one, so callers must pass one of the two
  // nested types.
  const DWORD countType = type == kEffectParam ? kEffectCount : kEqItemCount;
  const DWORD subCountType = type == kEffectParam ? kEffectParamCount : kEqParamCount;
  // For 0x00030002 the item is 2 and the sub-index 3, which needs at least 3 items and at least 4
  // entries in that item.
  const DWORD item = paramNumber & 0xFFFF;
  const DWORD subIndex = paramNumber >> 16;
  float count = 0.0f;
  mixer->GetParam(kind, number, countType, 0, &count);
  // The item is checked first because the next call uses it as a parameter number.
  if (item >= CountFromHost(count, kNestedEntryLimit)) return S_FALSE;
  float subCount = 0.0f;
  mixer->GetParam(kind, number, subCountType, item, &subCount);
  return subIndex < CountFromHost(subCount, kNestedEntryLimit) ? S_OK : S_FALSE;
}

HRESULT CParamBinding::SetStripNumber(DWORD number) {
  LockGuard guard(lock_);
  // Only the strip is checked, not whether it has the current type; Refresh and SetValue find that
  // out later.
  if (StripOutOfRange(Host(), stripKind_, number) != S_OK) return E_INVALIDARG;
  stripNumber_ = number;
  RequestUpdate();
  return S_OK;
}

// SetActive takes lock_ again, so the lock has to be re-enterable by the thread that holds it.
HRESULT CParamBinding::SetStrip(DWORD kind, DWORD number) {
  LockGuard guard(lock_);
  const HRESULT valid = Validate(kind, number, paramType_, paramNumber_);
  stripKind_ = kind;
  stripNumber_ = number;
  if (valid != S_OK) {
    // An inactive binding is skipped by Refresh, so this alone does not change what the hardware
    // shows.
    SetActive(0);
    return S_FALSE;
  }
  SetActive(1);
  // Needed as well as SetActive(1), which asks for nothing when the binding was already active.
  RequestUpdate();
  return S_OK;
}

HRESULT CParamBinding::Bind(DWORD kind, DWORD number, DWORD type, DWORD paramNumber) {
  LockGuard guard(lock_);
  const HRESULT valid = Validate(kind, number, type, paramNumber);
  stripKind_ = kind;
  stripNumber_ = number;
  paramType_ = type;
  paramNumber_ = paramNumber;
  // The binding may still be active here, in which case the next Refresh shows 0.0.
  if (valid != S_OK) return S_FALSE;
  RequestUpdate();
  return S_OK;
}

HRESULT CParamBinding::BindNested(DWORD kind, DWORD number, DWORD type, DWORD item, DWORD subIndex) {
  return Bind(kind, number, type, NestedNumber(item, subIndex));
}

HRESULT CParamBinding::SetParamArm(BOOL on) {
  LockGuard guard(lock_);
  if (ArmKind(static_cast<int32_t>(paramType_)) != S_OK) return E_FAIL;
  if (Validate(stripKind_, stripNumber_, paramType_, paramNumber_) != S_OK) return E_FAIL;
  const MixerRef mixer(Host());
  // Validate used a reference of its own, so this one is checked again.
  if (!mixer) return E_FAIL;
  return mixer->SetArm(stripKind_, stripNumber_, paramType_, paramNumber_, on);
}

HRESULT CParamBinding::GetParamArm(BOOL* flag) {
  if (!flag) return E_POINTER;
  LockGuard guard(lock_);
  if (ArmKind(static_cast<int32_t>(paramType_)) != S_OK) return E_FAIL;
  if (Validate(stripKind_, stripNumber_, paramType_, paramNumber_) != S_OK) return E_FAIL;
  const MixerRef mixer(Host());
  if (!mixer) return E_FAIL;
  return mixer->GetArm(stripKind_, stripNumber_, paramType_, paramNumber_, flag);
}

HRESULT CParamBinding::SetActive(int32_t flag) {
  LockGuard guard(lock_);
  // Compares the exact values, so going from 1 to 2 counts as a change and asks for a refresh.
  if (flag == active_) return S_OK;
  active_ = flag;
  if (flag) RequestUpdate();
  return S_OK;
}

HRESULT CParamBinding::Blank() { return RefreshOutput(0.0f); }

HRESULT CParamBinding::SetValue(float value, DWORD touchMode) {
  LockGuard guard(lock_);
  // One reference serves both the check and the call, so the mixer that is set is the one that was
  // checked.
  const MixerRef mixer(Host());
  const HRESULT valid = Validate(mixer.Get(), stripKind_, stripNumber_, paramType_, paramNumber_);
  if (valid != S_OK) return valid;  // a missing mixer is invalid too
  const HRESULT result = mixer->SetParam(stripKind_, stripNumber_, paramType_, paramNumber_, value, touchMode);
  // Also after a refusal, so that the hardware is brought back to the host's value.
  RequestUpdate();
  return result;
}

HRESULT CParamBinding::GetValue(float* value) {
  if (!value) return E_POINTER;
  LockGuard guard(lock_);
  const MixerRef mixer(Host());
  if (!mixer) return E_UNEXPECTED;
  // The coordinates are not validated here; the host's own result tells whether they name
  // anything.
  return mixer->GetParam(stripKind_, stripNumber_, paramType_, paramNumber_, value);
}

HRESULT CParamBinding::GetValueText(LPSTR buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  if (length == 0) return E_INVALIDARG;
  // Cleared first so that an unterminated host text still ends inside the buffer.
  std::memset(buffer, 0, length);
  LockGuard guard(lock_);
  const MixerRef mixer(Host());
  if (!mixer) return E_UNEXPECTED;
  float value = 0.0f;
  KX_RETURN_IF_FAILED(mixer->GetParam(stripKind_, stripNumber_, paramType_, paramNumber_, &value));
  DWORD written = length;
  const HRESULT result =
      mixer->GetParamText(stripKind_, stripNumber_, paramType_, paramNumber_, value, buffer, &written);
  // A text that fills the buffer loses its last character: a length of 8 leaves at most 7.
  buffer[length - 1] = '\0';
  return result;
}

HRESULT CParamBinding::Refresh(DWORD, DWORD) {
  LockGuard guard(lock_);
  if (!active_) return S_FALSE;
  // A missing mixer or a host failure also counts as invalid and ends in 0.0 below.
  if (Validate(stripKind_, stripNumber_, paramType_, paramNumber_) == S_OK) return RefreshOutput(std::nullopt);
  return RefreshOutput(0.0f);
}
