/*
 * Gives the transport section the main unit's key bindings. Each message comes from the map by its
 * transport index and becomes a repeat key, a slot or a jog direction, with modifier conditions
 * choosing among slots that share a key. CMainUnit::SetUp calls this once per unit, and the unit's
 * destructor clears the bindings before the map and its messages go.
 */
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
// Held down, a shuttle key steps at ticks 0, 40, 48, 56 and so on; a short tap gives a single
// step.
constexpr uint32_t kRepeatDelay = 40;
// The jog wheel's resting value: below it turns forward, above it back.
constexpr int32_t kJogCentre = 63;

// Transport message indices of the map: CC 19..25, 27, 28, 96.
enum TransportKey { kRewind, kForward, kStop, kPlay, kRecord, kKey24, kKey25, kKey27, kKey28, kJog };

}  // namespace

HRESULT BindTransportKeys(CTransportSection& transport, CMainUnitMap& map) {
  using Section = CTransportSection;
  // The enum value is used directly as the map's index, so both must list the keys in the same
  // order.
  auto message = [&map](TransportKey key) { return &map.TransportMessage(key); };
  const int32_t S = STATE_SHIFT, C = STATE_CTRL, O = STATE_OPTION;
  const HostTimeRecord oneMeasure = MakeMeasureStep(1, 0, 0);

  // Press and release are the same message with different raw values, 127 to start and 0 to stop.
  // The flag is true for rewind and false for forward; the step is one measure either way.
  KX_RETURN_IF_FAILED(transport.AddRepeatKey(kRepeatInterval, oneMeasure, true, kRepeatDelay, message(kRewind), kPress,
                                             message(kRewind), kRelease, {{S, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kOptionRewindSlot, message(kRewind), kPress, {{O, 1}}));
  KX_RETURN_IF_FAILED(transport.AddRepeatKey(kRepeatInterval, oneMeasure, false, kRepeatDelay, message(kForward),
                                             kPress, message(kForward), kRelease, {{S, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kOptionFastForwardSlot, message(kForward), kPress, {{O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kStopSlot, message(kStop), kPress, {{S, 0}, {C, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kCtrlStopSlot, message(kStop), kPress, {{S, 0}, {C, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kPlaySlot, message(kPlay), kPress, {{S, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kShiftPlaySlot, message(kPlay), kPress, {{S, 1}}));
  // The four record slots exclude one another: plain, OPTION, CTRL with or without OPTION, and
  // SHIFT alone. SHIFT together with CTRL or OPTION matches none.
  KX_RETURN_IF_FAILED(
      transport.BindKey(Section::kRecordToggleSlot, message(kRecord), kPress, {{S, 0}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kRecordAltOnSlot, message(kRecord), kPress, {{O, 1}, {S, 0}, {C, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kCtrlRecordSlot, message(kRecord), kPress, {{S, 0}, {C, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kKey24Slot, message(kKey24), kPress, {{S, 0}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kKey25Slot, message(kKey25), kPress, {{S, 0}, {C, 0}, {O, 0}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kOptionKey25Slot, message(kKey25), kPress, {{S, 0}, {C, 0}, {O, 1}}));
  // CTRL+OPTION stores positions 3 and 4, SHIFT+OPTION positions 1 and 2, on CC 27 and 28 in that
  // order.
  KX_RETURN_IF_FAILED(
      transport.BindKey(Section::kStorePosition3Slot, message(kKey27), kPress, {{S, 0}, {C, 1}, {O, 1}}));
  KX_RETURN_IF_FAILED(
      transport.BindKey(Section::kStorePosition4Slot, message(kKey28), kPress, {{S, 0}, {C, 1}, {O, 1}}));
  KX_RETURN_IF_FAILED(
      transport.BindKey(Section::kStorePosition1Slot, message(kKey27), kPress, {{S, 1}, {C, 0}, {O, 1}}));
  KX_RETURN_IF_FAILED(
      transport.BindKey(Section::kStorePosition2Slot, message(kKey28), kPress, {{S, 1}, {C, 0}, {O, 1}}));
  KX_RETURN_IF_FAILED(
      transport.BindKey(Section::kShiftCtrlOptionKey28Slot, message(kKey28), kPress, {{S, 1}, {C, 1}, {O, 1}}));
  KX_RETURN_IF_FAILED(transport.BindKey(Section::kShiftRecordSlot, message(kRecord), kPress, {{S, 1}, {C, 0}, {O, 0}}));
  // Both directions listen to the same message and centre, and the value decides: 62 is forward,
  // 64 back. There are no modifier conditions here; SetUp and the jog mode deal with FINE and
  // SHIFT.
  KX_RETURN_IF_FAILED(transport.BindJog(Section::kJogForwardSlot, message(kJog), kJogCentre));
  return transport.BindJog(Section::kJogBackwardSlot, message(kJog), kJogCentre);
}
