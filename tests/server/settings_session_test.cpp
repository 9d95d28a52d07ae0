// A whole session saved with the project and restored in a fresh process, as when the host is
// closed and the project opened again: the restored units show and send what the first process
// showed and sent after the same Connect and refresh cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "display/strip_display.h"
#include "platform/hresult.h"
#include "server/module.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "support/child_process.h"
#include "support/module_objects.h"

namespace {

using Bytes = std::vector<uint8_t>;
using HardwareInput::Press;
using HardwareInput::Release;

const ProjectLayout kProject{24, 0, 2, 4};
constexpr int kCycles = CStripDisplay::kWelcomeRefreshes + 1;
constexpr char kHalf[] = "restore-session";

// What one unit's hardware received from a Connect on, and what it shows at the end.
struct UnitTraffic {
  std::vector<Bytes> longs;
  std::vector<DWORD> shorts;
  std::string shown;
};

// What the restoring process saw, handed back to the test through a file.
struct Restored {
  Bytes loaded;   // saved right after Load, before Connect
  Bytes resaved;  // saved after the Connect and refresh cycle
  UnitTraffic units[2];
  size_t hostWrites = 0;
};

// One item a line, in hex: what a file between two processes needs, nothing more.
void WriteHex(std::ostream& out, const Bytes& bytes) {
  out << bytes.size();
  for (uint8_t b : bytes) out << ' ' << std::hex << unsigned{b} << std::dec;
  out << '\n';
}
Bytes ReadHex(std::istream& in) {
  size_t count = 0;
  in >> count;
  Bytes bytes(count);
  for (uint8_t& b : bytes) {
    unsigned value = 0;
    in >> std::hex >> value >> std::dec;
    b = static_cast<uint8_t>(value);
  }
  return bytes;
}

void WriteRestored(const std::string& path, const Restored& r) {
  std::ofstream out(path);
  WriteHex(out, r.loaded);
  WriteHex(out, r.resaved);
  for (const UnitTraffic& unit : r.units) {
    out << unit.longs.size() << '\n';
    for (const Bytes& message : unit.longs) WriteHex(out, message);
    out << unit.shorts.size();
    for (DWORD message : unit.shorts) out << ' ' << message;
    out << '\n';
    WriteHex(out, Bytes(unit.shown.begin(), unit.shown.end()));
  }
  out << r.hostWrites << '\n';
}

bool ReadRestored(const std::string& path, Restored* r) {
  std::ifstream in(path);
  r->loaded = ReadHex(in);
  r->resaved = ReadHex(in);
  for (UnitTraffic& unit : r->units) {
    size_t count = 0;
    in >> count;
    unit.longs.resize(count);
    for (Bytes& message : unit.longs) message = ReadHex(in);
    in >> count;
    unit.shorts.resize(count);
    for (DWORD& message : unit.shorts) in >> message;
    const Bytes shown = ReadHex(in);
    unit.shown.assign(shown.begin(), shown.end());
  }
  in >> r->hostWrites;
  return static_cast<bool>(in);
}

// The host's own part of the project: the mixer values the session changed.
void WriteProject(const std::string& path, SimHost& host) {
  std::map<ParamKey, float> values;
  for (const SetParamCall& call : host.Mixer().SetParamLog())
    if (SUCCEEDED(call.result)) values[call.key] = host.Mixer().Param(call.key);
  std::ofstream out(path);
  for (const auto& [key, value] : values) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out << key.kind << ' ' << key.strip << ' ' << key.type << ' ' << key.number << ' ' << bits << '\n';
  }
}

bool ReadProject(const std::string& path, SimHost& host) {
  std::ifstream in(path);
  if (!in) return false;
  ParamKey key;
  uint32_t bits = 0;
  while (in >> key.kind >> key.strip >> key.type >> key.number >> bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    host.Mixer().SetParamValue(key, value);
  }
  return true;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Created as a host does; usable in the child, where no test runs.
ComPtr<IControlSurface> Create(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<IControlSurface> unit;
  if (SUCCEEDED(ModuleGetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())))
    factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  return unit;
}

HRESULT SaveTo(IControlSurface* main, Bytes* bytes) {
  ComPtr<IPersistStream> persist;
  KX_RETURN_IF_FAILED(main->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid()));
  SimStream stream;
  KX_RETURN_IF_FAILED(persist->Save(&stream, TRUE));
  *bytes = stream.Bytes();
  return S_OK;
}

HRESULT LoadFrom(IControlSurface* main, const Bytes& bytes) {
  ComPtr<IPersistStream> persist;
  KX_RETURN_IF_FAILED(main->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid()));
  SimStream stream(bytes);
  return persist->Load(&stream);
}

// Connects both units, runs the host's cycle and records what each unit's hardware received.
HRESULT ConnectAndRefresh(SimHost& host, IControlSurface* main, IControlSurface* bank, UnitTraffic traffic[2]) {
  KX_RETURN_IF_FAILED(main->Connect(host.Unknown(), nullptr));
  KX_RETURN_IF_FAILED(bank->Connect(host.Unknown(), nullptr));
  RefreshPump(host).Run({main, bank}, kCycles);
  IControlSurface* units[2] = {main, bank};
  for (int u = 0; u < 2; ++u) {
    VirtualSurface& hardware = host.Surface(units[u]);
    // What these bytes alone make the hardware show, whatever it showed before the Connect.
    VirtualSurface shown;
    for (const VirtualSurface::Message& message : hardware.Traffic()) {
      if (message.isLong) {
        shown.OnLong(message.bytes.data(), static_cast<DWORD>(message.bytes.size()));
      } else {
        shown.OnShort(message.shortMessage);
      }
    }
    traffic[u] = {hardware.LongLog(), hardware.ShortLog(), shown.Render()};
  }
  return S_OK;
}

// The second half, in a fresh process: a new host opens the project, the units are created and
// given their settings before they are connected, as a host does when it opens a project.
int RestoreSession(const std::string& folder) {
  SimHost host(kProject);
  if (!ReadProject(folder + "/project.txt", host)) return 3;
  Restored restored;
  {
    ComPtr<IControlSurface> main = Create(CLSID_ControlSurface);
    ComPtr<IControlSurface> bank = Create(CLSID_ControlSurfaceBank);
    if (!main || !bank) return 4;
    if (FAILED(LoadFrom(main.Get(), ReadFile(folder + "/settings.bin")))) return 5;
    if (FAILED(SaveTo(main.Get(), &restored.loaded))) return 6;
    host.Mixer().ClearLogs();
    if (FAILED(ConnectAndRefresh(host, main.Get(), bank.Get(), restored.units))) return 7;
    restored.hostWrites = host.Mixer().SetParamLog().size();
    if (FAILED(SaveTo(main.Get(), &restored.resaved))) return 8;
    main->Disconnect();
    bank->Disconnect();
  }
  if (host.RefCount() != 0) return 9;
  WriteRestored(folder + "/restored.txt", restored);
  return 0;
}
const bool registered = RegisterChildHalf(kHalf, &RestoreSession);

// The main unit's welcome text goes only to a display that has never refreshed, so only the
// fresh process sends it: the first line message of each of the two lines.
std::vector<Bytes> WithoutWelcome(std::vector<Bytes> longs, int lines) {
  for (int line = 0; line < lines; ++line) {
    auto welcome =
        std::find_if(longs.begin(), longs.end(), [](const Bytes& m) { return m.size() > 4 && m[4] == 0x18; });
    if (welcome != longs.end()) longs.erase(welcome);
  }
  return longs;
}

class SettingsSession : public FreshContext {};

TEST_F(SettingsSession, ComesBackInAFreshProcessByteForByte) {
  ASSERT_TRUE(registered);
  TemporaryFolder folder;
  Bytes saved, resaved;
  UnitTraffic first[2];
  {
    SimHost host(kProject);
    ComPtr<IControlSurface> main = CreateMainUnit();
    ComPtr<IControlSurface> bank = CreateExpansionUnit();
    ASSERT_EQ(main->Connect(host.Unknown(), nullptr), S_OK);
    ASSERT_EQ(bank->Connect(host.Unknown(), nullptr), S_OK);
    RefreshPump pump(host);
    pump.Run({main.Get(), bank.Get()}, kCycles);
    auto key = [&](int channel, int controller) {
      main->MidiInShortMsg(Press(channel, controller));
      main->MidiInShortMsg(Release(channel, controller));
    };
    auto fader = [&](IControlSurface* unit, int cell, int value) {
      unit->MidiInShortMsg(HardwareInput::FaderTouch(cell, true));
      for (DWORD message : HardwareInput::FaderMove(cell, value)) unit->MidiInShortMsg(message);
      unit->MidiInShortMsg(HardwareInput::FaderTouch(cell, false));
    };

    key(16, 17);  // bank right: tracks 9..24
    main->MidiInShortMsg(Press(15, 13));
    key(16, 16);  // with SHIFT, left by one: tracks 8..23
    main->MidiInShortMsg(Release(15, 13));
    fader(main.Get(), 0, 16383);
    fader(bank.Get(), 3, 5000);
    key(16, 123);  // FINE on
    key(16, 46);   // EQ band keys: band 1, then band 2
    key(16, 45);
    main->MidiInShortMsg(Press(16, 26));
    key(16, 45);  // with OPTION: EQ type 1
    main->MidiInShortMsg(Release(16, 26));
    ComPtr<IKX4410Properties> properties;
    ASSERT_EQ(main->QueryInterface(IID_IKX4410Properties, properties.ReleaseAndGetAddressOfVoid()), S_OK);
    ASSERT_EQ(properties->SetFunctionTarget(0, 13, 0), S_OK);
    ASSERT_EQ(properties->SetFunctionTarget(10, 2, 1), S_OK);
    ASSERT_EQ(properties->SetFunctionTarget(4, 0xFFFFFFFF, 2), S_OK);
    pump.Run({main.Get(), bank.Get()}, 2);
    ASSERT_EQ(host.Mixer().SetParamLog().size(), 2u);

    ASSERT_EQ(SaveTo(main.Get(), &saved), S_OK);
    ASSERT_EQ(saved.size(), 408u);
    // The cycle the restoring process will run: from a Connect on, with these settings.
    main->Disconnect();
    bank->Disconnect();
    host.Refresh().TakePending();  // a host answers no request of a surface that went away
    host.Surface(main.Get()).ClearLogs();
    host.Surface(bank.Get()).ClearLogs();
    ASSERT_EQ(ConnectAndRefresh(host, main.Get(), bank.Get(), first), S_OK);
    ASSERT_EQ(SaveTo(main.Get(), &resaved), S_OK);
    main->Disconnect();
    bank->Disconnect();
    properties.Reset();
    main.Reset();
    bank.Reset();
    EXPECT_EQ(host.RefCount(), 0);
    WriteProject(folder.File("project.txt"), host);
  }
  WriteFile(folder.File("settings.bin"), saved);

  ASSERT_EQ(RunChildHalf(kHalf, folder.Path()), 0);
  Restored restored;
  ASSERT_TRUE(ReadRestored(folder.File("restored.txt"), &restored));
  EXPECT_EQ(restored.loaded, saved);
  EXPECT_EQ(restored.resaved, resaved);
  EXPECT_EQ(restored.hostWrites, 0u);  // restoring changes nothing in the project
  for (int u = 0; u < 2; ++u) {
    SCOPED_TRACE(u == 0 ? "main unit" : "expansion unit");
    EXPECT_EQ(restored.units[u].shown, first[u].shown);
    EXPECT_EQ(restored.units[u].shorts, first[u].shorts);
    const int welcomeLines = u == 0 ? 2 : 0;
    EXPECT_EQ(restored.units[u].longs.size(), first[u].longs.size() + welcomeLines);
    EXPECT_EQ(WithoutWelcome(restored.units[u].longs, welcomeLines), first[u].longs);
  }
}

}  // namespace
