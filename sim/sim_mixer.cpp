/*
 * Keeps the strips in four vectors and the stored values, arm flags and touches in maps keyed by
 * parameter address. The test-side methods read and change that state directly, while the Host
 * methods first pass the address through CheckAddress, and those that write also log the call with
 * its result before storing anything. Counts and the current strip are not read from the value
 * map: ReadLocked works them out from the strips or a map of their own. Public methods take the
 * lock, and the private helpers expect it to be held already.
 */
#include "sim/sim_mixer.h"

#include <cmath>
#include <utility>

#include "platform/hresult.h"
#include "sim/value_text.h"

namespace {

const char* KindLabel(DWORD kind) {
  switch (kind) {
    case StripKind::kTrack:
      return "Track";
    case StripKind::kAux:
      return "Aux";
    case StripKind::kMain:
      return "Main";
    case StripKind::kBus:
      return "Bus";
    default:
      return "Strip";
  }
}

float DefaultValue(DWORD type) {
  switch (type) {
    case ParamType::kVolume:
    case ParamType::kSendLevel:
      return kUnityGain;
    case ParamType::kPan:
    case ParamType::kSendPan:
      return 0.5f;
    default:
      return 0.0f;
  }
}

// These values are worked out in ReadLocked and never looked up among the stored ones, so
// HostWrite refuses them.
bool IsCountType(DWORD type) {
  return type == ParamType::kEffectCount || type == ParamType::kEffectParamCount || type == ParamType::kEqItemCount ||
         type == ParamType::kEqParamCount;
}

}  // namespace

SimMixer::SimMixer(const ProjectLayout& layout) {
  SetStripCount(StripKind::kTrack, layout.tracks);
  SetStripCount(StripKind::kAux, layout.auxes);
  SetStripCount(StripKind::kMain, layout.mains);
  SetStripCount(StripKind::kBus, layout.buses);
}

// The const overload does the lookup; the cast only takes back the const added here, since this
// object is not const.
std::vector<SimMixer::Strip>* SimMixer::StripsOf(DWORD kind) {
  return const_cast<std::vector<Strip>*>(static_cast<const SimMixer*>(this)->StripsOf(kind));
}

const std::vector<SimMixer::Strip>* SimMixer::StripsOf(DWORD kind) const {
  switch (kind) {
    case StripKind::kTrack:
      return &tracks_;
    case StripKind::kAux:
      return &auxes_;
    case StripKind::kMain:
      return &mains_;
    case StripKind::kBus:
      return &buses_;
    default:
      return nullptr;
  }
}

SimMixer::Strip* SimMixer::FindStrip(DWORD kind, DWORD strip) {
  return const_cast<Strip*>(static_cast<const SimMixer*>(this)->FindStrip(kind, strip));
}

// The pointer goes into a strip vector, so it holds only while the lock is held: a later
// SetStripCount may move or drop the strip. Null for an unknown kind or an index past the end.
const SimMixer::Strip* SimMixer::FindStrip(DWORD kind, DWORD strip) const {
  const std::vector<Strip>* strips = StripsOf(kind);
  if (!strips || strip >= strips->size()) return nullptr;
  return &(*strips)[strip];
}

DWORD SimMixer::StripCount(DWORD kind) const {
  LockGuard guard(lock_);
  const std::vector<Strip>* strips = StripsOf(kind);
  return strips ? static_cast<DWORD>(strips->size()) : 0;
}

// Going from 8 tracks to 10 adds "Track 9" and "Track 10". Values, arms and touches are keyed by
// address and are not erased on shrinking, so a strip that comes back finds its old values, but
// has a default name and no effects.
void SimMixer::SetStripCount(DWORD kind, DWORD count) {
  LockGuard guard(lock_);
  std::vector<Strip>* strips = StripsOf(kind);
  if (!strips) return;
  while (strips->size() > count) strips->pop_back();
  while (strips->size() < count)
    strips->push_back({std::string(KindLabel(kind)) + " " + std::to_string(strips->size() + 1), {}});
}

bool SimMixer::HasStrip(DWORD kind, DWORD strip) const {
  LockGuard guard(lock_);
  return FindStrip(kind, strip) != nullptr;
}

std::string SimMixer::StripName(DWORD kind, DWORD strip) const {
  LockGuard guard(lock_);
  const Strip* found = FindStrip(kind, strip);
  return found ? found->name : std::string();
}

void SimMixer::SetStripName(DWORD kind, DWORD strip, std::string name) {
  LockGuard guard(lock_);
  if (Strip* found = FindStrip(kind, strip)) found->name = std::move(name);
}

// The caller holds the lock and has checked the address if it matters: a missing strip reads as
// zero effects, and other parameters fall through to the stored value or the default.
float SimMixer::ReadLocked(const ParamKey& key) const {
  const Strip* strip = FindStrip(key.kind, key.strip);
  switch (key.type) {
    // The strip index itself comes back as a float, so strip 3 reads as 3.0, outside the usual
    // 0..1. The strip in the key plays no part.
    case ParamType::kCurrentStrip: {
      const auto it = currentStrip_.find(key.kind);
      return static_cast<float>(it == currentStrip_.end() ? 0 : it->second);
    }
    case ParamType::kEffectCount:
      return strip && key.number == 0 ? static_cast<float>(strip->effects.size()) : 0.0f;
    case ParamType::kEffectParamCount:
      // The whole number is the effect index here, not split into item and sub-index as for an
      // effect parameter.
      return strip && key.number < strip->effects.size() ? static_cast<float>(strip->effects[key.number].paramCount)
                                                         : 0.0f;
    case ParamType::kEqItemCount:
      return key.number == 0 ? 1.0f : 0.0f;
    case ParamType::kEqParamCount:
      return key.number == 0 ? static_cast<float>(kEqParams) : 0.0f;
    default:
      break;
  }
  // A lookup with find leaves the map unchanged, so an unset parameter goes on following its
  // default.
  const auto it = values_.find(key);
  return it == values_.end() ? DefaultValue(key.type) : it->second;
}

float SimMixer::Param(const ParamKey& key) const {
  LockGuard guard(lock_);
  return ReadLocked(key);
}

// Unlike HostWrite, this neither checks the address nor clamps, so a test can store a value out of
// range or for a strip that does not exist.
void SimMixer::SetParamValue(const ParamKey& key, float value) {
  LockGuard guard(lock_);
  if (key.type == ParamType::kCurrentStrip) {
    // The strip to select is taken from the key; the value is ignored.
    currentStrip_[key.kind] = key.strip;
    return;
  }
  values_[key] = value;
}

void SimMixer::SetTrackFlag(DWORD track, bool set) {
  SetParamValue({StripKind::kTrack, track, ParamType::kTrackKind, 0}, set ? 1.0f : 0.0f);
}

DWORD SimMixer::CurrentStrip(DWORD kind) const {
  LockGuard guard(lock_);
  const auto it = currentStrip_.find(kind);
  return it == currentStrip_.end() ? 0 : it->second;
}

void SimMixer::SetCurrentStrip(DWORD kind, DWORD strip) {
  LockGuard guard(lock_);
  currentStrip_[kind] = strip;
}

bool SimMixer::Armed(const ParamKey& key) const {
  LockGuard guard(lock_);
  const auto it = arms_.find(key);
  return it != arms_.end() && it->second;
}

void SimMixer::SetArmed(const ParamKey& key, bool armed) {
  LockGuard guard(lock_);
  arms_[key] = armed;
}

bool SimMixer::Touched(const ParamKey& key) const {
  LockGuard guard(lock_);
  const auto it = touches_.find(key);
  return it != touches_.end() && it->second;
}

DWORD SimMixer::AddEffect(DWORD kind, DWORD strip, std::string name, DWORD paramCount) {
  LockGuard guard(lock_);
  Strip* found = FindStrip(kind, strip);
  // The 0 for a missing strip is also the index of a first effect, so only HasStrip tells the two
  // apart.
  if (!found) return 0;
  auto& effects = found->effects;
  effects.push_back({std::move(name), paramCount});
  return static_cast<DWORD>(effects.size() - 1);
}

std::vector<Effect> SimMixer::Effects(DWORD kind, DWORD strip) const {
  LockGuard guard(lock_);
  const Strip* found = FindStrip(kind, strip);
  return found ? found->effects : std::vector<Effect>();
}

void SimMixer::ClearEffects(DWORD kind, DWORD strip) {
  LockGuard guard(lock_);
  if (Strip* found = FindStrip(kind, strip)) found->effects.clear();
}

std::vector<SetParamCall> SimMixer::SetParamLog() const {
  LockGuard guard(lock_);
  return setLog_;
}

std::vector<TouchCall> SimMixer::TouchLog() const {
  LockGuard guard(lock_);
  return touchLog_;
}

std::vector<ArmCall> SimMixer::ArmLog() const {
  LockGuard guard(lock_);
  return armLog_;
}

void SimMixer::ClearLogs() {
  LockGuard guard(lock_);
  setLog_.clear();
  touchLog_.clear();
  armLog_.clear();
}

// An effect or EQ parameter packs two indices into the number: 0x00020001 is item 1, sub-index 2,
// which needs two effects on the strip and at least three parameters on the second. For types not
// tested here, any number passes once the strip exists.
HRESULT SimMixer::CheckAddress(const ParamKey& key) const {
  const Strip* strip = FindStrip(key.kind, key.strip);
  if (!strip) return E_INVALIDARG;
  const DWORD item = key.number & 0xFFFFu;
  const DWORD sub = key.number >> 16;
  if (key.type == ParamType::kEffectParam) {
    if (item >= strip->effects.size() || sub >= strip->effects[item].paramCount) return E_INVALIDARG;
  }
  if (key.type == ParamType::kEffectName && key.number >= strip->effects.size()) return E_INVALIDARG;
  if (key.type == ParamType::kEqParam && (item != 0 || sub >= kEqParams)) return E_INVALIDARG;
  return S_OK;
}

// On failure the caller's value is left as it was.
HRESULT SimMixer::HostRead(const ParamKey& key, float* value) const {
  if (!value) return E_POINTER;
  LockGuard guard(lock_);
  KX_RETURN_IF_FAILED(CheckAddress(key));
  *value = ReadLocked(key);
  return S_OK;
}

// The log keeps the value as sent while the map gets the clamped one: 1.3 is logged as 1.3 and
// stored as 1.0.
HRESULT SimMixer::HostWrite(const ParamKey& key, float value, DWORD touchMode) {
  LockGuard guard(lock_);
  HRESULT result = CheckAddress(key);
  // NaN has to be refused here, because both comparisons of the clamp are false for it and it
  // would be stored unchanged.
  if (SUCCEEDED(result) && (std::isnan(value) || IsCountType(key.type) || key.type == ParamType::kEffectName))
    result = E_INVALIDARG;
  // Logged as received, so tests see exactly what the module asked for.
  setLog_.push_back({key, value, touchMode, result});
  if (FAILED(result)) return result;
  // CheckAddress has passed by now, so the module can only select a strip that exists, which
  // SetCurrentStrip does not ensure.
  if (key.type == ParamType::kCurrentStrip) {
    currentStrip_[key.kind] = key.strip;
    return S_OK;
  }
  // A mixer keeps its parameters in range whatever it is sent.
  values_[key] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
  return S_OK;
}

HRESULT SimMixer::HostTouch(const ParamKey& key, bool touched) {
  LockGuard guard(lock_);
  const HRESULT result = CheckAddress(key);
  // Logged before the failure return, so a refused touch shows in the log but leaves the touch
  // state alone.
  touchLog_.push_back({key, touched, result});
  if (FAILED(result)) return result;
  touches_[key] = touched;
  return S_OK;
}

HRESULT SimMixer::HostSetArm(const ParamKey& key, bool armed) {
  LockGuard guard(lock_);
  const HRESULT result = CheckAddress(key);
  armLog_.push_back({key, armed, result});
  if (FAILED(result)) return result;
  arms_[key] = armed;
  return S_OK;
}

HRESULT SimMixer::HostGetArm(const ParamKey& key, bool* armed) const {
  if (!armed) return E_POINTER;
  LockGuard guard(lock_);
  KX_RETURN_IF_FAILED(CheckAddress(key));
  // An address never armed reads as false and still succeeds.
  const auto it = arms_.find(key);
  *armed = it != arms_.end() && it->second;
  return S_OK;
}

HRESULT SimMixer::HostParamName(const ParamKey& key, std::string* name) const {
  if (!name) return E_POINTER;
  LockGuard guard(lock_);
  KX_RETURN_IF_FAILED(CheckAddress(key));
  const Strip* strip = FindStrip(key.kind, key.strip);
  // CheckAddress has already ruled out a missing strip and an effect index past the end, so
  // neither is tested again. For an effect named "Comp" at index 1, number 0x00020001 gives "Comp
  // Param 3", as the sub-index counts from 0 and the name from 1.
  if (key.type == ParamType::kEffectName) {
    *name = strip->effects[key.number].name;
  } else if (key.type == ParamType::kEffectParam) {
    *name = strip->effects[key.number & 0xFFFFu].name + " Param " + std::to_string((key.number >> 16) + 1);
  } else {
    *name = DefaultParamName(key.type, key.number);
  }
  return S_OK;
}
