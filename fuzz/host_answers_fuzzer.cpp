// The host's answers: a session of both units played from the hardware while every count,
// value, name, time record, command list and result the host gives comes from the fuzzer.
#include <vector>

#include "fuzz/fuzz_module.h"
#include "tests/support/fuzz_input.h"
#include "tests/support/test_host.h"

namespace {

DWORD Control(uint8_t channel, uint8_t controller, uint8_t value) {
  return static_cast<DWORD>(0xB0 | channel) | static_cast<DWORD>(controller & 0x7F) << 8 |
         static_cast<DWORD>(value & 0x7F) << 16;
}

void Play(TestHost& host, IControlSurface* unit) {
  const uint8_t pick = host.Decide();
  const uint8_t channel = pick & 1 ? 15 : 14;
  const uint8_t controller = host.Decide() & 0x7F;
  switch ((pick >> 1) % 4) {
    case 0:  // a key press and its release
      unit->MidiInShortMsg(Control(channel, controller, 127));
      unit->MidiInShortMsg(Control(channel, controller, 0));
      break;
    case 1:  // a key held down
      unit->MidiInShortMsg(Control(channel, controller, 127));
      break;
    case 2: {  // a fader's or the master fader's 14-bit pair
      const uint8_t cell = controller % 9;
      const uint8_t high = cell == 8 ? 75 : 64 + (cell == 0 ? 15 : cell);
      unit->MidiInShortMsg(Control(15, high, host.Decide()));
      unit->MidiInShortMsg(Control(15, static_cast<uint8_t>(high + 16), host.Decide()));
      break;
    }
    default:
      unit->MidiInShortMsg(Control(channel, controller, host.Decide()));
      break;
  }
}

void Refresh(TestHost& host, IControlSurface* unit) {
  const uint8_t pick = host.Decide();
  if (pick & 1) {
    for (DWORD cookie : host.TakeRequestedCookies()) unit->RefreshSurface(0, cookie);
  }
  unit->RefreshSurface(pick & 2 ? 0xFFFFFFFF : static_cast<DWORD>(pick >> 2), 0);
  char status[40];
  DWORD length = sizeof status;
  unit->GetStatusText(status, &length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshContextForInput();
  FuzzInput answers(data, size);
  // Mostly a complete host; now and then one that lacks some interfaces.
  const uint8_t first = answers.Byte();
  TestHost host(answers, first >= 224 ? first & 0x3F : 0);
  {
    ComPtr<IControlSurface> units[] = {CreateUnit(CLSID_ControlSurface), CreateUnit(CLSID_ControlSurfaceBank)};
    for (const ComPtr<IControlSurface>& unit : units) {
      FUZZ_CHECK(unit);
      unit->Connect(host.Unknown(), nullptr);
    }
    for (int steps = 0; steps < 4096 && !host.Exhausted(); ++steps) {
      IControlSurface* unit = units[host.Decide() & 1].Get();
      if (host.Decide() < 64)
        Refresh(host, unit);
      else
        Play(host, unit);
    }
    for (const ComPtr<IControlSurface>& unit : units) FUZZ_CHECK(unit->Disconnect() == S_OK);
  }
  FUZZ_CHECK(host.References() == 0);
  CheckModuleUnloadable();
  return 0;
}
