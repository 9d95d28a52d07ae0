#include "server/main_unit_transport.h"

#include "params/state_ids.h"
#include "platform/hresult.h"
#include "server/main_unit_map.h"
#include "transport/transport_section.h"

namespace {

constexpr int32_t kPress = 127;
constexpr int32_t kRelease = 0;
// The shuttle keys: a step at once, one more after 40 ticks, then every 8.
constexpr uint32_t kRepeatInterval = 8;
constexpr uint32_t kRepeatDelay = 40;
// The jog wheel's resting value: below it turns forward, above it back.
constexpr int32_t kJogCentre = 63;

// Transport message indices of the map: CC 19..25, 27, 28, 96.
enum TransportKey { kRewind, kForward, kStop, kPlay, kRecord, kCc24, kCc25, kCc27, kCc28, kJog };

}  // namespace

HRESULT BindTransportKeys(CTransportSection& transport, CMainUnitMap& map) {
  auto message = [&map](TransportKey key) { return &map.TransportMessage(key); };
  const int32_t S = STATE_SHIFT, C = STATE_CTRL, O = STATE_OPTION;
  const HostTimeRecord oneMeasure = MakeMeasureStep(1, 0, 0);

  KX_RETURN_IF_FAILED(transport.AddRepeatKey(kRepeatInterval, oneMeasure, true, kRepeatDelay, message(kRewind), kPress,
                                             message(kRewind), kRelease, {{S, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(14, message(kRewind), kPress, {{O, 1}}));
  KX_RETURN_IF_FAILED(transport.AddRepeatKey(kRepeatInterval, oneMeasure, false, kRepeatDelay, message(kForward),
                                             kPress, message(kForward), kRelease, {{S, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(15, message(kForward), kPress, {{O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(2, message(kStop), kPress, {{S, 0}, {C, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(3, message(kStop), kPress, {{S, 0}, {C, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(1, message(kPlay), kPress, {{S, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(4, message(kPlay), kPress, {{S, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(10, message(kRecord), kPress, {{S, 0}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(11, message(kRecord), kPress, {{O, 1}, {S, 0}, {C, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(5, message(kRecord), kPress, {{S, 0}, {C, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(12, message(kCc24), kPress, {{S, 0}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(13, message(kCc25), kPress, {{S, 0}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(16, message(kCc25), kPress, {{S, 0}, {C, 0}, {O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(8, message(kCc27), kPress, {{S, 0}, {C, 1}, {O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(9, message(kCc28), kPress, {{S, 0}, {C, 1}, {O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(6, message(kCc27), kPress, {{S, 1}, {C, 0}, {O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(7, message(kCc28), kPress, {{S, 1}, {C, 0}, {O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(18, message(kCc28), kPress, {{S, 1}, {C, 1}, {O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(17, message(kRecord), kPress, {{S, 1}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(transport.BindJog(1, message(kJog), kJogCentre));
  return transport.BindJog(2, message(kJog), kJogCentre);
}
