// Loads the module from its file as a host does, plugs both units into a simulated host with a
// 24-track project, plays the hardware and shows what the host saw and what the hardware shows.
// With --settings FILE the units' settings are restored from FILE when it exists (as a host does
// when it opens a project) and saved into it at the end. The host refreshes in real time, 30
// times a second, and each unit's output goes over a simulated DIN link whose figures it shows:
// the module paces its display to the link (the user's WireBytesPerSecond, 3,125 by default).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "platform/monotonic_clock.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "sim/value_text.h"

namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();
using namespace HardwareInput;

// Makes one unit through the module's class factory. When the class object can't be had,
// CreateInstance is skipped and its error is the one printed; the caller must test the returned
// pointer, which is then empty.
ComPtr<IControlSurface> Create(GetClassObjectFn getClassObject, const CLSID& clsid, const char* name) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid());
  ComPtr<IControlSurface> unit;
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  std::printf("created %-15s hr=0x%08X\n", name, static_cast<unsigned>(hr));
  return unit;
}

// Plays the user and the host's refresh loop for both units. It holds plain pointers and adds no
// references, so the owners in main have to outlive it; they do, being declared before it in the
// same block.
class Demo {
 public:
  Demo(IControlSurface* main, IControlSurface* bank, SimHost& host) : main_(main), bank_(bank), host_(host) {}

  void Step(const char* what) {
    std::printf("\n== %s\n", what);
    // HostSaw and HostRan print whatever the logs hold, so clearing them here limits the output to
    // the present step.
    host_.Mixer().ClearLogs();
    host_.Commands().ClearLog();
    host_.Keyboard().ClearLog();
  }
  // Host refreshes at the host's pace; six of them, a fifth of a second, give the link time for
  // a step's lines.
  void Refresh(int cycles = 6) {
    RefreshPump pump(host_);
    for (int i = 0; i < cycles; ++i) {
      // The wait comes before the refresh, so messages played just before have one period to
      // travel first. Six cycles take 6 x 33 = 198 ms.
      std::this_thread::sleep_for(kRefreshPeriod);
      pump.Step({main_, bank_});
    }
  }
  // Each unit's link since the last call.
  void ShowLinks() {
    for (IControlSurface* unit : {main_, bank_}) {
      DinLink* link = host_.Link(unit);
      if (!link) continue;
      const DinLink::Figures figures = link->Totals();
      // Measured from the first message handed over to the last one arrived: 3,000 bytes over 1.5
      // s print as 2000 bytes/s. With no time elapsed the rate is printed as 0, which avoids a
      // division by zero.
      const double seconds = static_cast<double>(figures.lastArrivedNanoseconds - figures.firstHandedNanoseconds) / 1e9;
      std::printf(
          "link to the %s: %llu messages, %llu bytes in %.2f s (%.0f bytes/s), longest wait of a fader "
          "or LED message %.1f ms, of a display line %.1f ms\n",
          unit == main_ ? "main unit" : "expansion unit", static_cast<unsigned long long>(figures.messages),
          static_cast<unsigned long long>(figures.bytes), seconds,
          seconds > 0 ? static_cast<double>(figures.bytes) / seconds : 0.0,
          static_cast<double>(figures.worstControlWaitNanoseconds) / 1e6,
          static_cast<double>(figures.worstLineWaitNanoseconds) / 1e6);
      // Each call therefore reports only the stretch since the one before it.
      link->ClearFigures();
    }
  }
  static constexpr std::chrono::milliseconds kRefreshPeriod{33};
  // Press and release follow each other with no refresh or pause between them, so this is a tap.
  // Keys whose effect depends on time need Hold and Let.
  void Key(int channel, int controller) {
    main_->MidiInShortMsg(Press(channel, controller));
    main_->MidiInShortMsg(Release(channel, controller));
  }
  // The key stays down for the steps that follow until Let is called with the same channel and
  // controller; a forgotten Let would turn later taps into key combinations.
  void Hold(int channel, int controller) { main_->MidiInShortMsg(Press(channel, controller)); }
  void Let(int channel, int controller) { main_->MidiInShortMsg(Release(channel, controller)); }
  void Play(IControlSurface* unit, DWORD message) { unit->MidiInShortMsg(message); }
  // Plays a whole gesture: the touch, the messages of the move, then the release. Cells count from
  // 0, so strip 3 is cell 2, and the value runs up to 16383, with 8192 about half way.
  void Fader(IControlSurface* unit, int cell, int value) {
    Play(unit, FaderTouch(cell, true));
    for (DWORD message : FaderMove(cell, value)) Play(unit, message);
    Play(unit, FaderTouch(cell, false));
  }

  // What the host was asked to do since the step began.
  void HostSaw() {
    for (const SetParamCall& call : host_.Mixer().SetParamLog()) {
      std::printf("host: SetParam kind %u strip %2u type %2u number %u = %.3f (%s), touch mode %u\n",
                  static_cast<unsigned>(call.key.kind), static_cast<unsigned>(call.key.strip),
                  static_cast<unsigned>(call.key.type), static_cast<unsigned>(call.key.number), call.value,
                  FormatParamText(call.key.type, call.value).c_str(), static_cast<unsigned>(call.touchMode));
    }
  }
  // A key pressed and released while `modifiers` (channel, controller) are held, and what the
  // host ran for it.
  void PressKey(const char* what, std::initializer_list<std::pair<int, int>> modifiers, int channel, int controller) {
    // The modifiers go down before the logs are cleared, so what they cause themselves isn't
    // reported for the key. They are let go only after HostRan has printed, which keeps the
    // releases out as well.
    for (const auto& [c, n] : modifiers) Hold(c, n);
    host_.Commands().ClearLog();
    host_.Keyboard().ClearLog();
    host_.Mixer().ClearLogs();
    Key(channel, controller);
    std::printf("%s:\n", what);
    HostRan();
    for (const auto& [c, n] : modifiers) Let(c, n);
  }
  void HostRan() {
    // This list has to live as long as the loop below, because name points into its strings. The
    // inner loop takes its elements by reference for the same reason: a copy would be gone before
    // the printf.
    const auto list = host_.Commands().List();
    for (DWORD id : host_.Commands().Log()) {
      const char* name = "(not listed)";
      for (const HostCommand& command : list)
        if (command.id == id) name = command.name.c_str();
      std::printf("  host: command %u \"%s\"\n", static_cast<unsigned>(id), name);
    }
    for (const KeyEvent& event : host_.Keyboard().Log()) {
      // The action is used as an index, 1 for down, 2 for up and 3 for both; the mask keeps it
      // within the four entries.
      static const char* const kActions[] = {"", "down", "up", "down and up"};
      if (event.kind == KeyEvent::Kind::Command)
        std::printf("  host: keyboard command %u\n", static_cast<unsigned>(event.key));
      else
        std::printf("  host: key %u %s\n", static_cast<unsigned>(event.key), kActions[event.action & 3]);
    }
    // Calls that set a track parameter to exactly 0 are counted instead of listed, so clearing 24
    // tracks prints one line. The type shown is that of the last call in the log.
    size_t cleared = 0;
    DWORD type = 0;
    for (const SetParamCall& call : host_.Mixer().SetParamLog()) {
      if (call.key.kind == 0 && call.value == 0.0f) ++cleared;
      type = call.key.type;
    }
    if (cleared)
      std::printf("  host: parameter type %u set to 0 on %zu tracks\n", static_cast<unsigned>(type), cleared);
  }

  // The host's volume and pan of the strips shown, beside what the hardware shows.
  void Show(DWORD kind, DWORD first) {
    HostSaw();
    std::printf("main unit\n%s", host_.Surface(main_).Render().c_str());
    std::printf("expansion unit\n%s", host_.Surface(bank_).Render().c_str());
    std::printf("host mixer, %s %u..%u:\n", kind == 0 ? "tracks" : "buses", static_cast<unsigned>(first + 1),
                static_cast<unsigned>(first + 16));
    // Stops at the project's last strip: with 4 buses and first at 0 it prints four lines,
    // although the heading names sixteen. The third number in each key picks the parameter: 0
    // volume, 1 pan, 2 mute, 3 solo.
    for (DWORD strip = first; strip < first + 16 && strip < host_.Mixer().StripCount(kind); ++strip) {
      std::printf("  %-8s vol %-8s pan %-5s mute %-3s solo %s\n", host_.Mixer().StripName(kind, strip).c_str(),
                  FormatParamText(0, host_.Mixer().Param({kind, strip, 0, 0})).c_str(),
                  FormatParamText(1, host_.Mixer().Param({kind, strip, 1, 0})).c_str(),
                  FormatParamText(2, host_.Mixer().Param({kind, strip, 2, 0})).c_str(),
                  FormatParamText(3, host_.Mixer().Param({kind, strip, 3, 0})).c_str());
    }
  }

  IControlSurface* main_;
  IControlSurface* bank_;
  SimHost& host_;
};

void ShowTransport(SimHost& host, IControlSurface* main) {
  const Mbt at = host.Transport().Position();
  std::printf("host transport: %s%s at %d:%d:%d\n", host.Transport().State(1) ? "playing" : "stopped",
              host.Transport().State(3) ? ", recording" : "", at.measure, at.beat, at.tick);
  const std::string surface = host.Surface(main).Render();
  // Only the part of the drawing from "master" onwards is printed, which leaves out the strips; if
  // the word isn't there, nothing is.
  const size_t lamps = surface.find("master");
  if (lamps != std::string::npos) std::printf("%s", surface.substr(lamps).c_str());
}

std::string StatusText(IControlSurface* unit) {
  char text[64] = {};
  // Goes in as the size of the buffer. The buffer starts zeroed, so a call that writes nothing
  // gives an empty text.
  DWORD length = sizeof text;
  unit->GetStatusText(text, &length);
  return text;
}

ComPtr<IPersistStream> Persist(IControlSurface* unit) {
  ComPtr<IPersistStream> persist;
  // The result isn't checked here: a unit without the interface leaves the pointer empty, and both
  // callers report that as E_NOINTERFACE.
  unit->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid());
  return persist;
}

// Restores the settings saved by an earlier run; a missing file is a new project.
void RestoreSettings(IControlSurface* main, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::printf("no settings in %s yet: a new project\n", file.c_str());
    return;
  }
  SimStream stream{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  ComPtr<IPersistStream> persist = Persist(main);
  const HRESULT hr = persist ? persist->Load(&stream) : E_NOINTERFACE;
  std::printf("restored the settings from %s (%zu bytes): Load hr=0x%08X\n", file.c_str(), stream.Bytes().size(),
              static_cast<unsigned>(hr));
}

bool SaveSettings(IControlSurface* main, const std::string& file) {
  SimStream stream;
  ComPtr<IPersistStream> persist = Persist(main);
  // TRUE asks the unit to clear its dirty flag, as in a real save of the project.
  const HRESULT hr = persist ? persist->Save(&stream, TRUE) : E_NOINTERFACE;
  const std::vector<uint8_t> bytes = stream.Bytes();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before the stream is tested, because buffered bytes may reach the disk only now and a
  // failure to write them shows in the stream's state afterwards.
  out.close();
  std::printf("saved the settings to %s (%zu bytes): Save hr=0x%08X%s\n", file.c_str(), bytes.size(),
              static_cast<unsigned>(hr), out ? "" : ", but the file could not be written");
  return SUCCEEDED(hr) && static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string settingsFile;
  for (int i = 1; i < argc; ++i) {
    // When --settings is the last argument there is no file name to take, so it falls through to
    // the usage message and exit code 2.
    if (std::strcmp(argv[i], "--settings") == 0 && i + 1 < argc) {
      settingsFile = argv[++i];
      continue;
    }
    std::fprintf(stderr, "usage: %s [--settings FILE]\n", argv[0]);
    return 2;
  }
  const std::string path = ExecutableDirectory() + KX_MODULE_FILE;
  // Declared before the host and the units, so it is destroyed after them: their last Release runs
  // code inside the module, which must still be loaded then.
  DynamicLibrary module(path);
  if (!module.IsLoaded()) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), module.Error().c_str());
    return 1;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(module.Symbol("DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(module.Symbol("DllCanUnloadNow"));
  if (!getClassObject || !canUnloadNow) {
    std::fprintf(stderr, "%s lacks the COM entry points\n", path.c_str());
    return 1;
  }
  std::printf("loaded %s\n", path.c_str());

  SimHost host(ProjectLayout{24, 0, 2, 4});
  // The module reads the same clock: the system's monotonic one.
  SystemMonotonicClock clock;
  // Set up before the units connect, so the welcome already travels over the links and is
  // measured.
  host.UseDinLinks(clock);
  {
    // The enclosing block ends the units' lives: their smart pointers release at its closing
    // brace, before the module is asked whether it can be unloaded.
    ComPtr<IControlSurface> main = Create(getClassObject, CLSID_ControlSurface, "main unit");
    ComPtr<IControlSurface> bank = Create(getClassObject, CLSID_ControlSurfaceBank, "expansion unit");
    if (!main || !bank) return 1;
    Demo demo(main.Get(), bank.Get(), host);
    if (!settingsFile.empty()) {
      demo.Step("Opening the project: the units get their saved settings before they are connected");
      RestoreSettings(main.Get(), settingsFile);
      std::printf("status text: \"%s\"\n", StatusText(main.Get()).c_str());
    }

    demo.Step("Connecting both units to a project of 24 tracks, 4 buses and 2 mains");
    // The main unit first, as a host connects them in the order it made them.
    const HRESULT mainConnected = main->Connect(host.Unknown(), nullptr);
    const HRESULT bankConnected = bank->Connect(host.Unknown(), nullptr);
    std::printf("Connect: main unit hr=0x%08X, expansion unit hr=0x%08X\n", static_cast<unsigned>(mainConnected),
                static_cast<unsigned>(bankConnected));
    std::printf("%s", host.Surface(main.Get()).Render().c_str());

    demo.Step("Thirty-one host refreshes: the welcome text gives way to the strips");
    // 31 x 33 ms is 1,023 ms, just over a second.
    demo.Refresh(31);
    std::printf("status text: \"%s\"\n", StatusText(main.Get()).c_str());
    demo.Show(0, 0);
    std::printf("what Connect sent (the welcome, then every LED and fader at once) and the first lines:\n");
    // This also resets the figures, so the next ShowLinks covers all the steps from here up to the
    // one about the links.
    demo.ShowLinks();

    demo.Step("Faders: strip 1 of the main unit to the top, strip 3 of the expansion unit half way");
    demo.Fader(main.Get(), 0, 16383);
    demo.Fader(bank.Get(), 2, 8192);
    demo.Refresh();
    demo.Show(0, 0);

    demo.Step("Knobs: strip 2 two detents right, then one left with SHIFT held (one step)");
    demo.Play(main.Get(), KnobTurn(1, 1));
    demo.Play(main.Get(), KnobTurn(1, 1));
    // Channel 15, controller 13 is SHIFT here and in the later steps; only the turn between Hold
    // and Let is affected by it.
    demo.Hold(15, 13);
    demo.Play(main.Get(), KnobTurn(1, -1));
    demo.Let(15, 13);
    demo.Refresh();
    demo.Show(0, 0);

    demo.Step("Mute on strip 4, solo on expansion strip 1, SEL on expansion strip 6");
    demo.Play(main.Get(), MutePress(3));
    demo.Play(bank.Get(), SoloPress(0));
    demo.Play(bank.Get(), SelectPress(5));
    demo.Refresh();
    demo.Show(0, 0);

    demo.Step("Encoder key 1 (send 1), then FLIP: the faders take the send level, the knobs the volume");
    demo.Key(15, 18);
    demo.Key(15, 16);
    demo.Refresh();
    demo.Show(0, 0);
    // These two keys come after the picture, with no refresh of their own; the next step's picture
    // is the first to include their effect.
    demo.Key(15, 16);
    demo.Key(15, 17);

    demo.Step("Bank right by 8: tracks 9..24 on the strips");
    demo.Key(16, 17);
    demo.Refresh();
    std::printf("status text: \"%s\"\n", StatusText(main.Get()).c_str());
    // Show takes a strip index from 0, so 8 prints tracks 9 to 24: eight for the main unit, then
    // eight for the expansion unit.
    demo.Show(0, 8);

    demo.Step("SHIFT + bank left: by one, tracks 8..23");
    demo.Hold(15, 13);
    demo.Key(16, 16);
    demo.Let(15, 13);
    demo.Refresh();
    demo.Show(0, 7);

    demo.Step("OPTION + bank right: the strips show the buses");
    demo.Hold(16, 26);
    demo.Key(16, 17);
    demo.Let(16, 26);
    demo.Refresh();
    std::printf("status text: \"%s\"\n", StatusText(main.Get()).c_str());
    demo.Show(4, 0);

    demo.Step("While buses are shown the bank LEDs blink: lit for 8 refreshes, dark for 4");
    // Twelve refreshes cover one whole period, 8 lit and 4 dark. The surface is drawn after each
    // single refresh, since a longer run would show only its last state.
    for (int r = 1; r <= 12; ++r) {
      demo.Refresh(1);
      const std::string surface = host.Surface(main.Get()).Render();
      std::printf("refresh %2d: %s", r, surface.substr(surface.find("  bank ") + 2).c_str());
    }
    // OPTION with bank left takes the strips back from the buses to the tracks, which the later
    // steps work on.
    demo.Hold(16, 26);
    demo.Key(16, 16);
    demo.Let(16, 26);
    demo.Refresh();

    demo.Step("Transport: play, then stop");
    demo.Key(16, 22);
    demo.Refresh();
    ShowTransport(host, main.Get());
    demo.Key(16, 21);
    demo.Refresh();
    ShowTransport(host, main.Get());

    demo.Step("Record, then record again: recording stops and the transport keeps running; stop");
    demo.Key(16, 23);
    demo.Refresh();
    ShowTransport(host, main.Get());
    demo.Key(16, 23);
    demo.Refresh();
    ShowTransport(host, main.Get());
    demo.Key(16, 21);
    demo.Refresh();

    demo.Step("Rewind held for 0.7 s from 12:1:0: a step at once, after 400 ms, then every 80 ms");
    host.Transport().SetPosition({12, 1, 0});
    demo.Hold(16, 19);
    demo.Refresh();
    ShowTransport(host, main.Get());
    // The Refresh above has already used 6 x 33 = 198 ms of the hold, so 502 ms remain to make up
    // the 0.7 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(700) - 6 * Demo::kRefreshPeriod);
    demo.Let(16, 19);
    demo.Refresh();
    ShowTransport(host, main.Get());

    demo.Step("Jog wheel: three clicks forward make one measure, FINE then three clicks back 1000 ticks");
    for (int i = 0; i < 3; ++i) demo.Play(main.Get(), ControlChange(16, 96, 1));
    ShowTransport(host, main.Get());
    // FINE is tapped, not held, and the clicks below still count as fine, so it latches. The
    // second tap after them takes it off again.
    demo.Key(16, 123);
    for (int i = 0; i < 3; ++i) demo.Play(main.Get(), ControlChange(16, 96, 65));
    ShowTransport(host, main.Get());
    demo.Key(16, 123);

    demo.Step("EQ: band 2 of the strip's own EQ, encoders 1 and 2 one detent each, CTRL + band key 2 steps");
    demo.Key(16, 45);
    demo.Play(main.Get(), ControlChange(16, 72, 1));
    demo.Play(main.Get(), ControlChange(16, 73, 127));
    demo.Hold(15, 14);
    demo.Key(16, 45);
    demo.Let(15, 14);
    demo.Refresh();
    demo.HostSaw();
    ShowTransport(host, main.Get());

    demo.Step("Function keys in their three layers (Normal, SHIFT, CTRL), with the default assignments");
    const std::pair<int, int> shift{15, 13}, ctrl{15, 14}, option{16, 26};
    demo.PressKey("F1", {}, 15, 1);
    demo.PressKey("SHIFT + F1", {shift}, 15, 1);
    demo.PressKey("CTRL + F1", {ctrl}, 15, 1);
    demo.PressKey("SHIFT + F4 (Clear Mutes)", {shift}, 15, 4);
    demo.PressKey("F7 (Send Enter Key)", {}, 16, 53);
    demo.PressKey("CTRL + F8 (Close Window)", {ctrl}, 16, 54);
    demo.PressKey("foot switch", {}, 16, 31);
    // Arms the tracks in the host's mixer directly, not through a unit, so F3 has something to
    // clear. PressKey empties the mixer's log before the key, so these four calls don't appear in
    // its report.
    for (DWORD track = 0; track < 4; ++track) host.Mixer().SetParamValue({0, track, 5, 0}, 1.0f);
    demo.PressKey("F3 (All Safe) with tracks 1..4 armed", {}, 15, 3);
    demo.PressKey("OPTION + F6", {option}, 15, 6);
    demo.PressKey("command key 2", {}, 15, 8);
    demo.PressKey("cursor left", {}, 16, 126);
    // The second number of each address matches the key's controller number: 1 for F1, 8 for
    // command key 2.
    std::printf("LEDs of F1 and command key 2 after their release: %d %d\n",
                host.Surface(main.Get()).Led(LedAddress::Two(0x10, 0x01)),
                host.Surface(main.Get()).Led(LedAddress::Two(0x10, 0x08)));

    demo.Step("Command buttons: the command depends on the modifiers held");
    demo.PressKey("CC 27", {}, 16, 27);
    demo.PressKey("OPTION + CC 27", {option}, 16, 27);
    demo.PressKey("CC 28", {}, 16, 28);
    demo.PressKey("CTRL + CC 24", {ctrl}, 16, 24);
    demo.PressKey("CC 24 without CTRL: the transport's key", {}, 16, 24);
    demo.PressKey("SHIFT + CC 27 (no command)", {shift}, 16, 27);

    demo.Step("Master fader on main output 1, then SHIFT + CTRL + bank right and the fader on main output 2");
    demo.Play(main.Get(), MasterFaderTouch(true));
    for (DWORD message : MasterFaderMove(12288)) demo.Play(main.Get(), message);
    demo.Play(main.Get(), MasterFaderTouch(false));
    demo.HostSaw();
    demo.Hold(15, 13);
    demo.Hold(15, 14);
    demo.Key(16, 17);
    demo.Let(15, 14);
    demo.Let(15, 13);
    // The first fader move has been printed by now; clearing here keeps it out of the HostSaw that
    // follows the second one.
    host.Mixer().ClearLogs();
    // Main output 2 gets its own level from the host side, so the motor position printed below
    // shows whether the master fader now follows this output rather than the first.
    host.Mixer().SetParamValue({2, 1, 0, 0}, 0.25f);
    demo.Refresh();
    std::printf("status text: \"%s\"; motor of the master fader: %d (main 2 at %s)\n", StatusText(main.Get()).c_str(),
                host.Surface(main.Get()).MasterFader(), FormatParamText(0, 0.25f).c_str());
    demo.Play(main.Get(), MasterFaderTouch(true));
    for (DWORD message : MasterFaderMove(16383)) demo.Play(main.Get(), message);
    demo.Play(main.Get(), MasterFaderTouch(false));
    demo.HostSaw();
    for (DWORD output = 0; output < 2; ++output)
      std::printf("  %-8s vol %s\n", host.Mixer().StripName(2, output).c_str(),
                  FormatParamText(0, host.Mixer().Param({2, output, 0, 0})).c_str());

    demo.Step("The links since the welcome: each step's lines went out within the burst");
    demo.ShowLinks();

    demo.Step("Turning strip 1's knob and moving strip 2's fader at every refresh for two seconds");
    for (int i = 0; i < 60; ++i) {
      // Ten refreshes to the right, then ten to the left: over 60 refreshes that is three runs
      // each way, so the knob ends where it began. The whole loop takes 60 x 33 ms, just under two
      // seconds.
      demo.Play(main.Get(), KnobTurn(0, (i / 10) % 2 == 0 ? 1 : -1));
      // Climbs from 0.00 to 0.95 in steps of 0.05 and drops back to 0 at i = 20 and 40. The host
      // makes the change, so the module has a fader position to send at nearly every refresh, on
      // top of the display text.
      host.Mixer().SetParamValue({0, 8, 0, 0}, static_cast<float>(i % 20) / 20.0f);  // track 9, on strip 2
      demo.Refresh(1);
    }
    std::printf("the display took what the link carries; the fader never waited behind it:\n");
    demo.ShowLinks();
    demo.Step("A second later the display shows the last text");
    demo.Refresh(30);
    demo.Show(0, 7);

    // Stays true when no settings file was named. A failed save is only remembered here, so the
    // units are still disconnected in order before main returns 1.
    bool saved = true;
    if (!settingsFile.empty()) {
      demo.Step("Saving the project: the settings go with it");
      saved = SaveSettings(main.Get(), settingsFile);
    }

    demo.Step("Disconnecting: the display is blanked and every host reference released");
    main->Disconnect();
    bank->Disconnect();
    // Printed while both units still exist, so a count of 0 means that Disconnect gave the
    // references back, without help from the units' destruction.
    std::printf("host references held by the module: %ld\n", host.RefCount());
    if (!saved) return 1;
  }
  // A trace being saved holds the module a moment longer; a host asks again later.
  for (int i = 0; i < 200 && canUnloadNow() != S_OK; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait above ends at the first S_OK or after 200 pauses of 50 ms, ten seconds at most, so
  // this line can still report S_FALSE.
  std::printf("DllCanUnloadNow after the last Release: %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
  // Exit code 0 needs both: no reference to the host left, and a module that agrees to be
  // unloaded. A script can therefore use the demo as a check for leaks.
  return host.RefCount() == 0 && canUnloadNow() == S_OK ? 0 : 1;
}
