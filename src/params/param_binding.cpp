#include "params/param_binding.h"

#include <cstring>
#include <initializer_list>

#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/mixer_pass.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"
#include "server/surface_hub.h"

namespace {

bool OneOf(DWORD type, std::initializer_list<DWORD> types) {
  for (DWORD candidate : types)
    if (candidate == type) return true;
  return false;
}

}  // namespace

DWORD CountFromHost(float value, DWORD limit) {
  if (!(value >= 1.0f)) return 0;  // NaN and negatives too
  if (value >= static_cast<float>(limit)) return limit;
  return static_cast<DWORD>(value);
}

float ClampHostValue(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value < 1.0f ? value : 1.0f;
}

CParamBinding::CParamBinding() : CMidiListener(kAbsolute), CRefreshListener(kRefreshBindings) {}

CParamBinding::~CParamBinding() { LeaveRefreshSet(); }

HRESULT CParamBinding::AttachInput(CMidiMessage* message) {
  if (!message) return E_POINTER;
  return message->AddListener(this);
}

void CParamBinding::DetachInput(CMidiMessage* message) {
  if (!message || message->RemoveListener(this) != S_OK) return;
  // A routing pass on another thread may still be delivering to this binding.
  if (CMidiOwner* owner = message->Owner()) owner->Router().WaitForPasses();
}

HRESULT CParamBinding::Deliver(CMidiMessage* message, int32_t v, int32_t r) {
  LockGuard guard(lock_);
  return CMidiListener::Deliver(message, v, r);
}

HRESULT CParamBinding::OnInt(CMidiMessage*, int32_t) { return 1; }
HRESULT CParamBinding::OnBool(CMidiMessage*, bool) { return 1; }
HRESULT CParamBinding::OnFloat(CMidiMessage*, float) { return 1; }

void CParamBinding::SetInputEnabled(int32_t flag) {
  LockGuard guard(lock_);
  enabled = flag;
}

void CParamBinding::SetInputMode(int32_t inputMode) {
  LockGuard guard(lock_);
  mode = inputMode;
}

void CParamBinding::SetTableStep(int32_t rawValue, int32_t step) {
  LockGuard guard(lock_);
  stepTable[rawValue] = step;
}

void CParamBinding::ClearSteps() {
  LockGuard guard(lock_);
  ClearTable();
}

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

HRESULT CParamBinding::StripOutOfRange(DWORD kind, DWORD number) {
  MixerRef mixer;
  KX_RETURN_IF_FAILED(mixer.Result());
  DWORD count = 0;
  mixer->GetStripCount(kind, &count);
  return number >= count ? 1 : 0;
}

HRESULT CParamBinding::ArmKind(int32_t type) {
  if (type < 0 || type > 35) return E_UNEXPECTED;
  switch (type) {
    case 0:
    case 1:
    case 2:
    case 21:
    case 22:
    case 29:
    case 35:
      return 0;
    case 26:
    case 30:
    case 31:
    case 32:
      return E_UNEXPECTED;
    default:
      return 1;
  }
}

HRESULT CParamBinding::Validate(DWORD kind, DWORD number, DWORD type, DWORD paramNumber) {
  if (StripOutOfRange(kind, number) != 0) return 1;
  bool valid = false;
  switch (kind) {
    case 1:
      valid = OneOf(type, {0, 1, 11, 12, 20, 21, 22, 24});
      break;
    case 2:
      valid = OneOf(type, {0, 1, 8, 11, 12, 24});
      break;
    case 4:
      valid = OneOf(type, {0, 1, 2, 3, 8, 11, 12, 19, 20, 21, 22, 23, 24});
      break;
    case 0: {
      MixerRef mixer;
      KX_RETURN_IF_FAILED(mixer.Result());
      float trackFlag = 0.0f;
      KX_RETURN_IF_FAILED(mixer->GetParam(0, number, kTrackKindFlag, 0, &trackFlag));
      valid = type <= 5 || (type >= 9 && type <= 12) || OneOf(type, {18, 24, 25});
      if (trackFlag > 0.5f) {
        if (type == kSendLevel) return paramNumber <= 1 ? 0 : 1;
        valid = valid || (type >= 14 && type <= 17);
      } else {
        valid = valid || OneOf(type, {6, 7, 8}) || (type >= 19 && type <= 23);
      }
      break;
    }
    default:
      break;
  }
  if (type == 29 || type == 35) valid = NestedIndexValid(kind, number, type, paramNumber) == 0;
  return valid ? 0 : 1;
}

HRESULT CParamBinding::NestedIndexValid(DWORD kind, DWORD number, DWORD type, DWORD paramNumber) {
  MixerRef mixer;
  KX_RETURN_IF_FAILED(mixer.Result());
  const DWORD countType = type == 29 ? 27 : 33;
  const DWORD subCountType = type == 29 ? 28 : 34;
  const DWORD item = paramNumber & 0xFFFF;
  const DWORD subIndex = paramNumber >> 16;
  float count = 0.0f;
  mixer->GetParam(kind, number, countType, 0, &count);
  if (item >= CountFromHost(count, kNestedEntryLimit)) return 1;
  float subCount = 0.0f;
  mixer->GetParam(kind, number, subCountType, item, &subCount);
  return subIndex < CountFromHost(subCount, kNestedEntryLimit) ? 0 : 1;
}

HRESULT CParamBinding::SetStripNumber(DWORD number) {
  LockGuard guard(lock_);
  if (StripOutOfRange(stripKind_, number) != 0) return E_INVALIDARG;
  stripNumber_ = number;
  RequestUpdate();
  return S_OK;
}

HRESULT CParamBinding::SetStrip(DWORD kind, DWORD number) {
  LockGuard guard(lock_);
  const HRESULT valid = Validate(kind, number, paramType_, paramNumber_);
  stripKind_ = kind;
  stripNumber_ = number;
  if (valid != 0) {
    SetActive(0);
    return 1;
  }
  SetActive(1);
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
  if (valid != 0) return 1;
  RequestUpdate();
  return S_OK;
}

HRESULT CParamBinding::BindNested(DWORD kind, DWORD number, DWORD type, DWORD item, DWORD subIndex) {
  return Bind(kind, number, type, ((subIndex & 0xFFFF) << 16) | (item & 0xFFFF));
}

HRESULT CParamBinding::SetParamArm(BOOL on) {
  LockGuard guard(lock_);
  if (ArmKind(static_cast<int32_t>(paramType_)) != 0) return E_FAIL;
  if (Validate(stripKind_, stripNumber_, paramType_, paramNumber_) != 0) return E_FAIL;
  MixerRef mixer;
  if (FAILED(mixer.Result())) return E_FAIL;
  return mixer->SetArm(stripKind_, stripNumber_, paramType_, paramNumber_, on);
}

HRESULT CParamBinding::GetParamArm(BOOL* flag) {
  if (!flag) return E_POINTER;
  LockGuard guard(lock_);
  if (ArmKind(static_cast<int32_t>(paramType_)) != 0) return E_FAIL;
  if (Validate(stripKind_, stripNumber_, paramType_, paramNumber_) != 0) return E_FAIL;
  MixerRef mixer;
  if (FAILED(mixer.Result())) return E_FAIL;
  return mixer->GetArm(stripKind_, stripNumber_, paramType_, paramNumber_, flag);
}

HRESULT CParamBinding::SetActive(int32_t flag) {
  LockGuard guard(lock_);
  if (flag == active_) return S_OK;
  active_ = flag;
  if (flag) RequestUpdate();
  return S_OK;
}

HRESULT CParamBinding::Blank() { return RefreshOutput(0.0f); }

HRESULT CParamBinding::SetValue(float value, DWORD touchMode) {
  LockGuard guard(lock_);
  const HRESULT valid = Validate(stripKind_, stripNumber_, paramType_, paramNumber_);
  if (valid != 0) return valid;
  MixerRef mixer;
  KX_RETURN_IF_FAILED(mixer.Result());
  const HRESULT result = mixer->SetParam(stripKind_, stripNumber_, paramType_, paramNumber_, value, touchMode);
  RequestUpdate();
  return result;
}

HRESULT CParamBinding::GetValue(float* value) {
  if (!value) return E_POINTER;
  LockGuard guard(lock_);
  MixerRef mixer;
  KX_RETURN_IF_FAILED(mixer.Result());
  return mixer->GetParam(stripKind_, stripNumber_, paramType_, paramNumber_, value);
}

HRESULT CParamBinding::GetValueText(LPSTR buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  if (length == 0) return E_INVALIDARG;
  // Cleared first so that an unterminated host text still ends inside the buffer.
  std::memset(buffer, 0, length);
  LockGuard guard(lock_);
  MixerRef mixer;
  KX_RETURN_IF_FAILED(mixer.Result());
  float value = 0.0f;
  KX_RETURN_IF_FAILED(mixer->GetParam(stripKind_, stripNumber_, paramType_, paramNumber_, &value));
  DWORD written = length;
  const HRESULT result =
      mixer->GetParamText(stripKind_, stripNumber_, paramType_, paramNumber_, value, buffer, &written);
  buffer[length - 1] = '\0';
  return result;
}

HRESULT CParamBinding::Refresh(DWORD, DWORD) {
  LockGuard guard(lock_);
  if (!active_) return S_FALSE;
  if (Validate(stripKind_, stripNumber_, paramType_, paramNumber_) == 0) return RefreshOutput(std::nullopt);
  return RefreshOutput(0.0f);
}
