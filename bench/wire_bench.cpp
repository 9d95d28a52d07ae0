// What each unit sends over its DIN link while something changes at every refresh, through the
// module's entry points against the simulated host, whose DIN link model carries each unit's
// output at 3,125 bytes a second. Time is simulated: the module's budget and the links share
// one manual clock, moved a thirtieth of a second per refresh, for ten seconds a row.
//
// Each row runs twice: "lifted" (the limit lifted, which sends exactly what the module sent
// before it had a budget) and "paced" (the DIN rate). Counters, for the busiest unit:
//   bytes_per_s, wire_pct      what its output asked of the link (100 % is all it carries)
//   control_wait_ms            the longest a fader, LED, lamp or command message waited in the
//                              link's queue (the rows of text alone move a fader from the host
//                              twice a second for it)
//   stale_ms                   the longest time from a change to the arrival of the line that
//                              shows it (or a later text), on either unit
//   wrong_lines                lines whose text was not the module's text of the moment they
//                              were sent (must be 0)
//   settled                    1 when, a second after the change stops, both units' displays
//                              equal the module's buffers and the links are idle
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_numbers.h"
#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/monotonic_clock.h"
#include "platform/user_settings.h"
#include "server/module.h"
#include "server/module_context.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"

namespace {

constexpr uint64_t kSecond = 1000000000;
constexpr int kRefreshesPerSecond = 30;
constexpr uint64_t kRefreshPeriod = kSecond / kRefreshesPerSecond;
constexpr int kSeconds = 10;
constexpr int kRefreshes = kSeconds * kRefreshesPerSecond;
// Welcome, the first flush and a second for the link to empty.
constexpr int kSettleRefreshes = 31 + kRefreshesPerSecond;
constexpr int kUnits = 2;
constexpr int kKeyChannel = 16;
constexpr int kBankLeft = 16;
constexpr int kBankRight = 17;

enum Row { kFaderMoving, kTrackRenamed, kKnobValue, kNameAndValue, kBankEveryRefresh, kRowCount };
const char* const kRowNames[kRowCount] = {"fader", "renamed", "knob", "name_and_knob", "bank"};

ComPtr<IControlSurface> CreateUnit(CModuleContext& context, const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<IControlSurface> unit;
  if (SUCCEEDED(ContextGetClassObject(context, clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())))
    factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  return unit;
}

// A display line as it left the module: which unit and line, at which refresh, when it arrived.
struct SentLine {
  int unit;
  int line;  // 0 upper, 1 lower
  int refresh;
  uint64_t arrived;
  std::u16string text;
};

struct Run {
  bool ready = false;
  std::vector<SentLine> lines;
  uint64_t changeTime[kRefreshes] = {};
  uint64_t busiestBytes = 0;
  uint64_t worstControlWait = 0;
  bool linksIdle = false;
  std::array<std::array<std::u16string, 2>, kUnits> finalLines;
};

std::u16string LineText(const BYTE* bytes, DWORD length) {
  std::u16string text;
  for (DWORD i = 6; i + 4 < length; i += 4)
    text.push_back(static_cast<char16_t>(bytes[i] << 12 | bytes[i + 1] << 8 | bytes[i + 2] << 4 | bytes[i + 3]));
  return text;
}

void Change(Row row, int refresh, SimHost& host, IControlSurface* main) {
  // The rows of text alone move strip 2's fader from the host twice a second, so that a motor
  // fader's wait behind the text shows.
  const bool textOnly = row == kTrackRenamed || row == kKnobValue || row == kNameAndValue;
  if (textOnly && refresh % (kRefreshesPerSecond / 2) == 0)
    host.Mixer().SetParamValue({StripKind::kTrack, 1, ParamType::kVolume, 0}, refresh % 2 ? 0.25f : 0.75f);
  // A detent a refresh, ten to the right, ten to the left, as a hand rocks the knob: the pan's
  // text changes at nearly every refresh.
  const int detent = (refresh / 10) % 2 == 0 ? 1 : -1;
  switch (row) {
    case kFaderMoving:
      host.Mixer().SetParamValue({StripKind::kTrack, 0, ParamType::kVolume, 0},
                                 static_cast<float>(refresh % 100) / 100.0f);
      break;
    case kTrackRenamed:
      host.Mixer().SetStripName(StripKind::kTrack, 0, "N" + std::to_string(refresh));
      break;
    case kKnobValue:
      main->MidiInShortMsg(HardwareInput::KnobTurn(0, detent));
      break;
    case kNameAndValue:
      host.Mixer().SetStripName(StripKind::kTrack, 0, "N" + std::to_string(refresh));
      main->MidiInShortMsg(HardwareInput::KnobTurn(0, detent));
      break;
    case kBankEveryRefresh: {
      const int key = refresh % 2 == 0 ? kBankRight : kBankLeft;
      main->MidiInShortMsg(HardwareInput::Press(kKeyChannel, key));
      main->MidiInShortMsg(HardwareInput::Release(kKeyChannel, key));
      break;
    }
    default:
      break;
  }
}

Run Play(Row row, uint32_t bytesPerSecond) {
  Run run;
  ManualClock clock(kSecond);
  UserSettings settings;
  settings.wireBytesPerSecond = bytesPerSecond;
  {
    // A module of the run's own, on the run's clock.
    CModuleContext context(settings, &clock);
    SimHost host(ProjectLayout{24, 0, 2, 4});
    host.UseDinLinks(clock);
    ComPtr<IControlSurface> units[kUnits] = {CreateUnit(context, CLSID_ControlSurface),
                                           CreateUnit(context, CLSID_ControlSurfaceBank)};
    bool connected = true;
    for (auto& unit : units) connected = connected && unit && SUCCEEDED(unit->Connect(host.Unknown(), nullptr));
    const std::vector<IControlSurface*> pumped = {units[0].Get(), units[1].Get()};
    auto refresh = [&] {
      clock.Advance(kRefreshPeriod);
      RefreshPump(host).Step(pumped);
    };
    if (connected) {
      for (int i = 0; i < kSettleRefreshes; ++i) refresh();
      int current = -1;
      for (int u = 0; u < kUnits; ++u) {
        DinLink* link = host.Link(units[u].Get());
        if (!link) continue;
        link->ClearFigures();
        link->SetObserver([&run, &current, u](const DinLink::Message& message, const BYTE* bytes, DWORD length) {
          if (message.isLine && current >= 0)
            run.lines.push_back(
                {u, bytes[5] == 0 ? 0 : 1, current, message.arrivedNanoseconds, LineText(bytes, length)});
        });
      }
      for (current = 0; current < kRefreshes; ++current) {
        clock.Advance(kRefreshPeriod);
        run.changeTime[current] = clock.NowNanoseconds();
        Change(row, current, host, units[0].Get());
        RefreshPump(host).Step(pumped);
      }
      run.linksIdle = true;
      for (int u = 0; u < kUnits; ++u) {
        if (DinLink* link = host.Link(units[u].Get())) {
          const DinLink::Figures figures = link->Totals();
          run.busiestBytes = std::max(run.busiestBytes, figures.bytes);
          run.worstControlWait = std::max(run.worstControlWait, figures.worstControlWaitNanoseconds);
        }
      }
      current = -1;
      for (int i = 0; i < kRefreshesPerSecond; ++i) refresh();
      for (int u = 0; u < kUnits; ++u) {
        VirtualSurface& surface = host.Surface(units[u].Get());
        run.finalLines[u] = {surface.LineUnits(VirtualSurface::kUpper), surface.LineUnits(VirtualSurface::kLower)};
        DinLink* link = host.Link(units[u].Get());
        if (link) link->SetObserver(nullptr);
        run.linksIdle = run.linksIdle && link && link->BacklogNanoseconds() == 0;
      }
      run.ready = true;
    }
    for (auto& unit : units)
      if (unit) unit->Disconnect();
  }
  return run;
}

// The module's text of each line at every refresh, from a run that sent every change at once.
using Texts = std::array<std::array<std::vector<std::u16string>, 2>, kUnits>;

Texts TextsOf(const Run& lifted) {
  Texts texts;
  for (auto& unit : texts)
    for (auto& line : unit) line.assign(kRefreshes, std::u16string());
  for (const SentLine& sent : lifted.lines) texts[sent.unit][sent.line][sent.refresh] = sent.text;
  for (auto& unit : texts)
    for (auto& line : unit)
      for (int i = 1; i < kRefreshes; ++i)
        if (line[i].empty()) line[i] = line[i - 1];
  return texts;
}

struct Judged {
  uint64_t worstStaleness = 0;
  uint64_t wrongLines = 0;
};

// Each change of the module's text waits for the first line sent at or after it.
Judged Judge(const Run& run, const Texts& texts) {
  Judged judged;
  for (int u = 0; u < kUnits; ++u) {
    for (int l = 0; l < 2; ++l) {
      const std::vector<std::u16string>& line = texts[u][l];
      int unshown = 0;  // the first refresh whose change no line has shown yet
      auto isChange = [&](int i) { return i > 0 ? line[i] != line[i - 1] : !line[i].empty(); };
      for (const SentLine& sent : run.lines) {
        if (sent.unit != u || sent.line != l) continue;
        if (sent.text != line[sent.refresh]) ++judged.wrongLines;
        for (; unshown <= sent.refresh; ++unshown) {
          if (!isChange(unshown)) continue;
          judged.worstStaleness = std::max(judged.worstStaleness, sent.arrived - run.changeTime[unshown]);
        }
      }
    }
  }
  return judged;
}

void Wire(benchmark::State& state, Row row, bool paced) {
  Run measured;
  Judged judged;
  bool settled = false;
  for (auto _ : state) {
    const Run lifted = Play(row, 0);
    measured = paced ? Play(row, UserSettings::kDinBytesPerSecond) : lifted;
    if (!lifted.ready || !measured.ready) {
      state.SkipWithError("the units did not connect");
      return;
    }
    judged = Judge(measured, TextsOf(lifted));
    settled = measured.linksIdle && measured.finalLines == lifted.finalLines;
  }
  const double bytesPerSecond = static_cast<double>(measured.busiestBytes) / kSeconds;
  state.counters["bytes_per_s"] = bytesPerSecond;
  state.counters["wire_pct"] = bytesPerSecond * 100.0 / DinLink::kDinBytesPerSecond;
  state.counters["control_wait_ms"] = static_cast<double>(measured.worstControlWait) / 1e6;
  state.counters["stale_ms"] = static_cast<double>(judged.worstStaleness) / 1e6;
  state.counters["wrong_lines"] = static_cast<double>(judged.wrongLines);
  state.counters["settled"] = settled ? 1 : 0;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (int row = 0; row < kRowCount; ++row) {
    for (const bool paced : {false, true}) {
      const std::string name = std::string("Wire/") + kRowNames[row] + (paced ? "/paced" : "/lifted");
      benchmark::RegisterBenchmark(name.c_str(), Wire, static_cast<Row>(row), paced)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
