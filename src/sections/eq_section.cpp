/*
 * Points three encoders at parameters of one EQ band on the selected strip, and turns band keys
 * into single parameter changes. State changes drive it: SetUp creates the bindings and
 * subscribes, then OnStateChanged rebinds the encoders, changes their step or runs the key's
 * action. STATE_EQ_TYPE decides the target: 0 is the strip's own EQ, 1 and 2 are plug-ins looked
 * up by name. The encoders' parameter numbers are a base from kSubIndexBase plus the band.
 */
#include "sections/eq_section.h"

#include <algorithm>
#include <cstring>

#include "host/host_access.h"
#include "host/host_numbers.h"
#include "host/host_operations.h"
#include "host/host_value.h"
#include "midi/midi_listener.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/control_owner.h"
#include "midi/surface_protocol.h"
#include "midi/transport_link.h"
#include "params/binding_variants.h"
#include "params/param_binding.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "platform/com_ptr.h"

namespace {

// Table steps for one encoder tick, negated for the other direction.
constexpr int32_t kCoarseStep = 4;
constexpr int32_t kFineStep = 1;
// This value of STATE_EQ_BAND_KEY makes BandKeyAction do nothing.
constexpr int32_t kReleased = 8;
// "FxEq" with SHIFT and CTRL: the plug-in's own switch.
constexpr DWORD kFxEqSwitchSubIndex = 45;
constexpr DWORD kNameBuffer = 64;

struct NamePrefix {
  const char* text;
  size_t length;
};
// EQ types 1 and 2: the start of the plug-in's name.
constexpr NamePrefix kPlugInNames[] = {{"", 0}, {"Equaliz", 7}, {"FxEq", 4}};

}  // namespace

// One row per EQ type, one entry per column A to E. With type 1 and band 2, columns A, B and C
// give 14, 20 and 26.
const uint16_t CEqSection::kSubIndexBase[kEqTypes][kColumns] = {
    {4, 8, 0, 12, 16},
    {12, 18, 24, 6, 0},
    {1, 19, 35, 55, 46},
};
// The encoders do not follow column order: encoder 0 uses C, encoder 1 A and encoder 2 B.
const CEqSection::Column CEqSection::kEncoderColumn[kEncoders] = {kColumnC, kColumnA, kColumnB};

CEqSection::CEqSection(CControlOwner* owner, CTransportLink& transport)
    : CStateObserver(owner->States()),
      CRefreshListener(kRefreshBankStates, owner->Refreshes()),
      host_(owner->Host()),
      transport_(transport),
      encoderMsg_(owner) {}

CEqSection::~CEqSection() {
  // The states are left first, so that no change rebinds an encoder while it is being destroyed.
  UnsubscribeAll();
  LeaveRefreshSet();
  for (auto& encoder : encoders_) encoder.reset();
}

HRESULT CEqSection::SetUp() {
  if (subscribed_) return S_OK;
  for (int j = 0; j < kEncoders; ++j) {
    CMidiMessage& message = encoderMsg_[static_cast<size_t>(j)];
    SurfaceProtocol::SetControl(message, SurfaceProtocol::EqEncoder(j));
  }
  try {
    for (int j = 0; j < kEncoders; ++j) {
      // Skips bindings made by an earlier call that ran out of memory, since subscribed_ is still
      // false then and SetUp may be called again.
      if (encoders_[static_cast<size_t>(j)]) continue;
      auto encoder = std::make_unique<CContinuousBinding>(Refreshes(), &encoderMsg_[static_cast<size_t>(j)], nullptr,
                                                          nullptr, -1, nullptr, -1);
      encoder->SetInputMode(CMidiListener::kRelativeTwosComplement);
      encoder->SetTableStep(1, 1);
      // 127 is -1 in seven-bit two's complement, hence the opposite step.
      encoder->SetTableStep(127, -1);
      encoders_[static_cast<size_t>(j)] = std::move(encoder);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Comes after the bindings exist, because the first deliveries already rebind them.
  for (int32_t id : {STATE_SELECTED_TRACK, STATE_SELECTED_BUS, STATE_EQ_BAND, STATE_EQ_BAND_KEY, STATE_EQ_TYPE,
                     STATE_SHIFT, STATE_CTRL, STATE_FINE})
    Subscribe(id);
  subscribed_ = true;
  return S_OK;
}

void CEqSection::SelectedStrip(DWORD* kind, DWORD* strip) {
  *kind = ShownHostStripKind(States());
  // Whatever kind is not a track reads the selected bus.
  const int32_t selected = States().GetStateValue(*kind == StripKind::kTrack ? STATE_SELECTED_TRACK : STATE_SELECTED_BUS);
  *strip = static_cast<DWORD>(selected);
}

int32_t CEqSection::FindPlugIn(IHostMixer& mixer, DWORD kind, DWORD strip, int32_t eqType) {
  if (eqType != 1 && eqType != 2) return -1;
  if (TrackFlagSet(mixer, kind, strip)) return -1;
  float reported = 0.0f;
  if (FAILED(mixer.GetParam(kind, strip, ParamType::kEffectCount, 0, &reported))) return -1;
  // Caps the search whatever count the host reports.
  const DWORD count = std::min<DWORD>(CountFromHost(reported, kNestedEntryLimit), 0xFFFF);
  const NamePrefix& wanted = kPlugInNames[eqType];
  for (DWORD i = 0; i < count; ++i) {
    char name[kNameBuffer] = {};
    // Set again for each name, because the call gets a pointer to it and may change it.
    DWORD length = kNameBuffer;
    // One unreadable name ends the search instead of being skipped, so a later match is not found.
    if (FAILED(mixer.GetParamName(kind, strip, ParamType::kEffectName, i, name, &length))) return -1;
    // The host's text is not trusted to be terminated.
    name[kNameBuffer - 1] = '\0';
    // Compares the start only, and case counts: "Equalizer 2" matches "Equaliz", "equalizer" does
    // not.
    if (std::strncmp(name, wanted.text, wanted.length) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

void CEqSection::SetEncoderSteps(int32_t step) {
  for (auto& encoder : encoders_) {
    if (!encoder) continue;
    // The old steps go first, so the new pair replaces them. With step 4, value 1 moves by 4 and
    // 127 by -4.
    encoder->ClearSteps();
    encoder->SetTableStep(1, step);
    encoder->SetTableStep(127, -step);
  }
}

void CEqSection::SetEncodersActive(int32_t flag) {
  for (auto& encoder : encoders_)
    if (encoder) encoder->SetActive(flag);
}

// Works out the target from the current states, then binds all encoders to it. Where there is no
// valid target they are switched off, so they do not go on moving the previous one.
void CEqSection::RebindEncoders() {
  const int32_t band = States().GetStateValue(STATE_EQ_BAND);
  const int32_t type = States().GetStateValue(STATE_EQ_TYPE);
  DWORD kind = 0;
  DWORD strip = 0;
  SelectedStrip(&kind, &strip);
  if (type < 0 || type >= kEqTypes) {
    SetEncodersActive(0);
    return;
  }
  DWORD paramType = ParamType::kEqParam;
  DWORD item = 0;
  bool fine = States().GetStateValue(STATE_FINE) == 1;
  if (type == 0) {
    // The strip's own EQ has six bands.
    if (band >= 6) {
      SetEncodersActive(0);
      return;
    }
  } else {
    const ComPtr<IHostMixer> mixer = host_.Mixer();
    // Looked up at each rebind, since effects may have been added, moved or removed meanwhile.
    const int32_t position = mixer ? FindPlugIn(*mixer.Get(), kind, strip, type) : -1;
    if (position < 0) {
      SetEncodersActive(0);
      return;
    }
    paramType = ParamType::kEffectParam;
    item = static_cast<DWORD>(position);
    // For a plug-in, SHIFT gives the fine step as well as FINE.
    fine = fine || States().GetStateValue(STATE_SHIFT) == 1;
  }
  for (int j = 0; j < kEncoders; ++j) {
    CContinuousBinding* encoder = encoders_[static_cast<size_t>(j)].get();
    if (!encoder) continue;
    encoder->SetActive(1);
    // Type 2 and band 3 give encoder 0 column C: 35 + 3 = 38.
    const DWORD subIndex = static_cast<DWORD>(kSubIndexBase[type][kEncoderColumn[j]] + band);
    encoder->BindNested(kind, strip, paramType, item, subIndex);
  }
  SetEncoderSteps(fine ? kFineStep : kCoarseStep);
}

// Reads one parameter and writes back a changed value. SHIFT, with or without CTRL, toggles it;
// CTRL alone steps it; without either the key does nothing here.
HRESULT CEqSection::BandKeyAction(int32_t key) {
  if (key == kReleased) return S_OK;
  // While a band above 3 is selected the keys mean the upper bands: key 1 becomes 5.
  const int32_t k = States().GetStateValue(STATE_EQ_BAND) > 3 ? key + 4 : key;
  DWORD kind = 0;
  DWORD strip = 0;
  SelectedStrip(&kind, &strip);

  // Held from the lookup to the write, so two keys cannot both read the same old value and lose a
  // change.
  LockGuard guard(lock_);
  const ComPtr<IHostMixer> mixer = host_.Mixer();
  if (!mixer) return E_UNEXPECTED;
  if (TrackFlagSet(*mixer.Get(), kind, strip)) return S_FALSE;
  const bool shift = States().GetStateValue(STATE_SHIFT) == 1;
  const bool ctrl = States().GetStateValue(STATE_CTRL) == 1;
  if (!shift && !ctrl) return S_OK;
  const int32_t type = States().GetStateValue(STATE_EQ_TYPE);
  DWORD paramType = 0;
  DWORD number = 0;
  const bool toggle = shift;
  if (type == 0) {
    paramType = shift && ctrl ? ParamType::kEqEnable : ParamType::kEqParam;
    if (shift && ctrl)
      number = 0;
    else
      number = NestedNumber(0, static_cast<DWORD>((shift ? 16 : 12) + k));
  } else if (type == 1 || type == 2) {
    const int32_t position = FindPlugIn(*mixer.Get(), kind, strip, type);
    if (position < 0) return S_OK;
    paramType = ParamType::kEffectParam;
    const DWORD item = static_cast<DWORD>(position);
    if (shift && ctrl) {
      // Only type 2 has a switch of its own to address.
      if (type != 2) return S_OK;
      number = NestedNumber(item, kFxEqSwitchSubIndex);
    } else {
      // Type 2 with SHIFT and k = 5 gives 46 + 5 = 51.
      const Column column = shift ? kColumnE : kColumnD;
      number = NestedNumber(item, static_cast<DWORD>(kSubIndexBase[type][column] + k));
    }
  } else {
    return S_OK;
  }
  float reported = 0.0f;
  mixer->GetParam(kind, strip, paramType, number, &reported);
  const float v = ClampHostValue(reported);
  float next = 0.0f;
  // A toggle writes 0.6, which the next press reads as on and sets to 0. Stepping goes 0, 0.25,
  // 0.5, 0.75, 1 and back to 0; a value between them, such as 0.9, stops at 1 first.
  if (toggle)
    next = v < 0.5f ? 0.6f : 0.0f;
  else
    next = v >= 1.0f ? 0.0f : std::min(v + 0.25f, 1.0f);
  mixer->SetParam(kind, strip, paramType, number, next, TouchMode::kSwitch);
  return S_OK;
}

int32_t CEqSection::OnStateChanged(int32_t id, int32_t value) {
  switch (id) {
    case STATE_SHIFT:
    case STATE_FINE: {
      // The jog mode depends on both states, so both are read whichever one changed.
      transport_.SetJogMode(JogModeFor(States().GetStateValue(STATE_FINE), States().GetStateValue(STATE_SHIFT)));
      SetEncoderSteps(value == 1 ? kFineStep : kCoarseStep);
      break;
    }
    // These four decide which parameters the encoders address.
    case STATE_SELECTED_TRACK:
    case STATE_SELECTED_BUS:
    case STATE_EQ_BAND:
    case STATE_EQ_TYPE:
      RebindEncoders();
      break;
    case STATE_EQ_BAND_KEY:
      BandKeyAction(value);
      break;
    // STATE_CTRL ends here: it matters only when a band key arrives, and is read then.
    default:
      break;
  }
  return 0;
}
