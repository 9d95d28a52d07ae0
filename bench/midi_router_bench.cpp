// The cost of one incoming short message with a realistic registration (about 150 templates
// over a main and an expansion unit), through the router and through a linear scan of the same
// templates.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/host_access.h"
#include "midi/midi_input_router.h"
#include "midi/midi_listener.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/state_registry.h"
#include "server/module.h"
#include "tests/support/test_creation_order.h"

namespace {

class QuietOwner final : public CMidiOwner {
 public:
  HRESULT SendShort(DWORD) override { return S_OK; }
  HRESULT SendLong(DWORD, const BYTE*) override { return S_OK; }
  CMidiInputRouter& Router() override { return router_; }
  HostAccess& Host() override { return NoHost(); }
  CRefreshListenerSet& Refreshes() override { return refreshes_; }

 private:
  CMidiInputRouter router_;
  CRefreshListenerSet refreshes_{NoHost()};
};

class CountingListener : public CMidiListener {
 public:
  CountingListener() : CMidiListener(TestCreationOrder()) {}
  HRESULT OnInt(CMidiMessage*, int32_t value) override {
    sum += value;
    return S_OK;
  }
  int32_t ValueKind() override { return kIntDelivery; }
  int64_t sum = 0;
};

constexpr DWORD Cc(int channel, int controller, int value) {
  return static_cast<DWORD>(0xB0 | channel | (controller << 8) | (value << 16));
}

struct Unit {
  QuietOwner owner;
  std::vector<std::unique_ptr<CMidiMessage>> templates;
  CountingListener listener;

  CMidiMessage& Add(MessageKind kind, int channel, int number, int number2 = 0) {
    templates.push_back(std::make_unique<CMidiMessage>(&owner));
    CMidiMessage& t = *templates.back();
    t.SetKind(kind);
    t.channel = static_cast<uint16_t>(channel);
    t.number = static_cast<uint16_t>(number);
    t.number2 = static_cast<uint16_t>(number2);
    return t;
  }
  void Key(int channel, int number, bool pressOnly) {
    CMidiMessage& key = Add(MessageKind::ControlChange, channel, number);
    key.matchValueEnabled = pressOnly;
    key.matchValue = 127;
  }
  // Eight strips: fader pair, knob, four keys with press and release, the fader's touch.
  void AddStrips() {
    for (int strip = 0; strip < 8; ++strip) {
      Add(MessageKind::ControlChange14, 15, strip, strip + 32);
      Add(MessageKind::ControlChange, 15, 16 + strip);
      for (int key = 0; key < 4; ++key) Key(14, 8 * key + strip, false);
      Key(14, 32 + strip, true);
    }
  }
  void Listen() {
    for (auto& t : templates) t->AddListener(&listener);
  }
  ~Unit() {
    for (auto& t : templates) t->RemoveListener(&listener);
  }
};

struct Surface {
  Unit main;
  Unit bank;
  std::vector<DWORD> stream;

  Surface() {
    main.AddStrips();
    // Section keys: press actions of the surface states and plain keys of the sections.
    for (int key = 0; key < 40; ++key) main.Key(key < 20 ? 15 : 14, 40 + key, key % 3 == 0);
    main.Add(MessageKind::ControlChange14, 15, 8, 40);  // master fader
    main.Add(MessageKind::ControlChange, 15, 60);       // jog
    bank.AddStrips();
    main.Listen();
    bank.Listen();
    // What a player produces: fader moves, knob turns, key presses and releases, the jog, and
    // messages no template wants.
    for (int i = 0; i < 8; ++i) {
      stream.push_back(Cc(15, i, 60 + i));
      stream.push_back(Cc(15, i + 32, i));
      stream.push_back(Cc(15, 16 + i, 65));
      stream.push_back(Cc(14, 8 + i, 127));
      stream.push_back(Cc(14, 8 + i, 0));
      stream.push_back(Cc(15, 40 + i, 127));
      stream.push_back(Cc(15, 60, 1));
      stream.push_back(Cc(3, 100 + i, 5));
    }
  }
  size_t TemplateCount() const { return main.templates.size() + bank.templates.size(); }
};

// The same templates offered every message in turn, with the same passes and parser.
class LinearScan : public CParameterNumberParser {
 public:
  explicit LinearScan(const std::vector<std::unique_ptr<CMidiMessage>>& templates) {
    for (const auto& t : templates) templates_.push_back(t.get());
  }
  void OnShortMessage(DWORD message) {
    Pass(message, true);
    if ((message & 0xF0) == 0xB0) ParseController(message);
    Pass(message, false);
    if ((message & 0xF0) == 0xB0) lastController_[message & 0x0F] = message;
  }
  void OnParameterData(int32_t type, int32_t number, int32_t channel, int32_t data) override {
    for (CMidiMessage* t : templates_) t->OfferParameter(serial_, type, number, channel, data);
    ++serial_;
  }

 private:
  void Pass(DWORD message, bool matchValue) {
    const DWORD previous = lastController_[message & 0x0F];
    for (CMidiMessage* t : templates_)
      if (t->matchValueEnabled == matchValue) t->OfferShort(serial_, message, previous);
    registry_.ApplyStaged();
    ++serial_;
  }

  // What the router's after-pass does, on a registry of the scan's own.
  CStateRegistry registry_;
  std::vector<CMidiMessage*> templates_;
  int32_t serial_ = 1 << 20;  // apart from the router's serials
  DWORD lastController_[16] = {};
};

void RoutedShortMessage(benchmark::State& state) {
  Surface surface;
  size_t i = 0;
  for (auto _ : state) {
    const DWORD message = surface.stream[i++ % surface.stream.size()];
    // The expansion unit's hardware sends the same strip messages; alternate the units.
    ((i & 1) ? surface.main : surface.bank).owner.Router().OnShortMessage(message);
  }
  state.counters["templates"] = static_cast<double>(surface.TemplateCount());
  benchmark::DoNotOptimize(surface.main.listener.sum);
}

void LinearScanShortMessage(benchmark::State& state) {
  Surface surface;
  LinearScan main(surface.main.templates);
  LinearScan bank(surface.bank.templates);
  size_t i = 0;
  for (auto _ : state) {
    const DWORD message = surface.stream[i++ % surface.stream.size()];
    ((i & 1) ? main : bank).OnShortMessage(message);
  }
  state.counters["templates"] = static_cast<double>(surface.TemplateCount());
  benchmark::DoNotOptimize(surface.main.listener.sum);
}

// The common case the table is built for: a message no template wants.
void RoutedUnmatchedShortMessage(benchmark::State& state) {
  Surface surface;
  int i = 0;
  for (auto _ : state) surface.main.owner.Router().OnShortMessage(Cc(3, 100 + (i++ & 15), 5));
  state.counters["templates"] = static_cast<double>(surface.TemplateCount());
}

BENCHMARK(RoutedShortMessage);
BENCHMARK(RoutedUnmatchedShortMessage);
BENCHMARK(LinearScanShortMessage);

}  // namespace

int main(int argc, char** argv) {
  ModuleStart();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ModuleEnd();
  return 0;
}
