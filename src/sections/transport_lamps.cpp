#include "sections/transport_lamps.h"

#include "params/control_owner.h"
#include "midi/midi_message.h"
#include "midi/surface_protocol.h"
#include "platform/hresult.h"

namespace {

using namespace SurfaceProtocol;

constexpr BYTE kLampAddresses[CTransportLamps::kLamps] = {kRewindLamp, kFastForwardLamp, kStopLamp, kPlayLamp,
                                                          kRecordLamp};
constexpr int32_t kLit = 127;

// Lamps lit per code 1..6, in the order rewind, fast forward, stop, play, record.
constexpr bool kLitByCode[6][CTransportLamps::kLamps] = {
    {false, false, true, false, false},  // stopped
    {false, false, false, true, false},  // playing
    {false, false, false, true, true},   // recording
    {false, false, false, true, true},   // recording, second mode
    {false, true, false, false, false},  // fast forward
    {true, false, false, false, false},  // rewind
};
// The order in which the hardware gets them.
constexpr CTransportLamps::LampIndex kSendOrder[] = {CTransportLamps::kPlay, CTransportLamps::kStop,
                                                     CTransportLamps::kRewind, CTransportLamps::kFastForward,
                                                     CTransportLamps::kRecord};

}  // namespace

CTransportLamps::CTransportLamps(CMidiOwner* owner, CTransportLink& transport)
    : CTransportIndicator(transport), lamps_(owner) {}

CTransportLamps::~CTransportLamps() {
  // No state may be shown on lamps that are going.
  DetachFromTransport();
}

HRESULT CTransportLamps::AttachToTransport() {
  KX_RETURN_IF_FAILED(CTransportIndicator::AttachToTransport());
  Address();
  return S_OK;
}

void CTransportLamps::Address() {
  for (int i = 0; i < kLamps; ++i) SetLed(lamps_[static_cast<size_t>(i)], TransportLamp(kLampAddresses[i]));
}

HRESULT CTransportLamps::ShowTransportState(int32_t code) {
  if (code < kLampsStopped || code > kLampsRewind) return E_UNEXPECTED;
  const bool* lit = kLitByCode[code - 1];
  for (LampIndex lamp : kSendOrder) lamps_[lamp].Send(lit[lamp] ? kLit : 0);
  return S_OK;
}

void CTransportLamps::ResetOutput() {
  for (CMidiMessage& lamp : lamps_) lamp.InvalidateSendCache();
}
