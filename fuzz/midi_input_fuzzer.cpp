// Hardware MIDI as a host delivers it, mixed with the host's own calls: units created, connected,
// disconnected and released in any order, short and long messages of any shape, refreshes with
// any flags and cookies, and the ticks of the repeat keys' timer that fall before a refresh. A main
// unit and up to three expansion units.
//
// One byte a step says what and which unit. As at a desk, units come and go now and then (one
// step in eight) and the traffic runs the rest of the time. A step's length never depends on what
// the module answered, so a mutation moves no later step.
#include <array>
#include <vector>

#include "fuzz/fuzz_module.h"
#include "sim/sim_host.h"
#include "tests/support/fuzz_input.h"

namespace {

constexpr size_t kUnits = 4;

enum Step : uint8_t { kCreate, kConnect, kDisconnect, kRelease, kShort, kControl, kLong, kRefresh };
// Step bytes below this make or break a unit; the rest are traffic.
constexpr uint8_t kTrafficFrom = 0x20;

DWORD ShortMessage(FuzzInput& in) {
  // Mostly well-formed three-byte messages; sometimes any 32 bits, as a careless host may pack.
  if (in.Byte() < 16) return in.U32();
  const DWORD status = 0x80 | in.Byte();
  return status | static_cast<DWORD>(in.Byte() & 0x7F) << 8 | static_cast<DWORD>(in.Byte() & 0x7F) << 16;
}

// Controller messages on the channels the hardware uses, where nearly all of its controls live.
DWORD ControlMessage(FuzzInput& in) {
  const DWORD status = in.Bool() ? 0xBF : 0xBE;
  const uint8_t controller = in.Byte() & 0x7F;
  const uint8_t pick = in.Byte();
  const uint8_t value = pick < 96 ? 127 : pick < 192 ? 0 : (in.Byte() & 0x7F);
  return status | static_cast<DWORD>(controller) << 8 | static_cast<DWORD>(value) << 16;
}

void SendLong(IControlSurface* unit, FuzzInput& in, std::vector<BYTE>& buffer) {
  const uint8_t shape = in.Byte();
  if (shape % 8 == 0) {
    unit->MidiInLongMsg(0, nullptr);
    return;
  }
  size_t got = 0;
  const uint8_t* bytes = in.Bytes(in.Byte(), &got);
  buffer.clear();
  // Half of them begin like the hardware's own messages, so that deeper checks are reached.
  if (shape & 1) buffer.insert(buffer.end(), {0xF0, 0x7D, 0x00, 0x12});
  buffer.insert(buffer.end(), bytes, bytes + got);
  if (shape & 2) buffer.push_back(0xF7);
  // An exact-size heap copy, so that a read past the stated length is caught.
  std::vector<BYTE> exact(buffer.begin(), buffer.end());
  unit->MidiInLongMsg(static_cast<DWORD>(exact.size()), exact.empty() ? nullptr : exact.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshContextForInput();
  SimHost host(ProjectLayout{20, 2, 2, 4});
  FuzzInput in(data, size);
  std::array<ComPtr<IControlSurface>, kUnits> units;
  std::array<bool, kUnits> connected{};
  std::vector<BYTE> buffer;

  while (!in.Empty()) {
    const uint8_t pick = in.Byte();
    const size_t slot = (pick >> 2) % kUnits;
    const Step step = static_cast<Step>(pick < kTrafficFrom ? (pick & 3) : kShort + (pick & 3));
    IControlSurface* unit = units[slot].Get();
    switch (step) {
      case kCreate:
        if (!unit) units[slot] = CreateUnit(slot == 0 ? CLSID_ControlSurface : CLSID_ControlSurfaceBank);
        break;
      case kConnect:
        // A host connects an object once until it disconnects it.
        if (unit && !connected[slot]) {
          FUZZ_CHECK(unit->Connect(host.Unknown(), nullptr) == S_OK);
          connected[slot] = true;
        }
        break;
      case kDisconnect:
        if (unit) FUZZ_CHECK(unit->Disconnect() == S_OK);
        connected[slot] = false;
        break;
      case kRelease:
        // A host disconnects an object before it lets it go.
        if (unit && connected[slot]) unit->Disconnect();
        units[slot].Reset();
        connected[slot] = false;
        break;
      case kShort:
        if (unit) FUZZ_CHECK(unit->MidiInShortMsg(ShortMessage(in)) == S_OK);
        break;
      case kControl:
        if (unit) FUZZ_CHECK(unit->MidiInShortMsg(ControlMessage(in)) == S_OK);
        break;
      case kLong:
        if (unit) SendLong(unit, in, buffer);
        break;
      case kRefresh: {
        const uint8_t how = in.Byte();
        TickForInput((how >> 3) & 3);
        DWORD flags = how & 1 ? in.U32() : 0xFFFFFFFF;
        DWORD cookie = 0;
        if (how & 2) {
          // Any number at all, or a cookie the module asked for.
          const std::vector<DWORD> pending = host.Refresh().TakePending();
          if (how & 4) {
            cookie = in.U32();
          } else {
            const uint8_t which = in.Byte();
            cookie = pending.empty() ? which : pending[which % pending.size()];
          }
          if (!(how & 1)) flags = 0;
        }
        if (unit) unit->RefreshSurface(flags, cookie);
        break;
      }
    }
  }

  for (size_t slot = 0; slot < kUnits; ++slot) {
    if (units[slot] && connected[slot]) units[slot]->Disconnect();
    units[slot].Reset();
  }
  FUZZ_CHECK(host.RefCount() == 0);
  FUZZ_CHECK(host.OverReleases() == 0);
  CheckModuleUnloadable();
  return 0;
}
