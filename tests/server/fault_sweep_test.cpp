// A whole host session, played again with each host interface missing at Connect and with each
// host method failing (E_FAIL, E_UNEXPECTED, S_FALSE) from the start: the module must not crash or
// hang, must answer the host as it does with a sound host, and must release every reference.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "support/case_name.h"
#include "support/module_objects.h"
#include "support/watchdog.h"

namespace {

using namespace HardwareInput;

// What the module answered at each entry point of the session, in order.
struct Answers {
  HRESULT connectMain = E_FAIL;
  HRESULT connectBank = E_FAIL;
  std::vector<HRESULT> midiIn;
  HRESULT save = E_FAIL;
  HRESULT load = E_FAIL;
  HRESULT status = E_FAIL;
  std::vector<HRESULT> functionKeys;
  HRESULT disconnectMain = E_FAIL;
  HRESULT disconnectBank = E_FAIL;
};

// Connect both units, settle the display, press every key of both units, move every fader and
// knob, run the transport keys, save and load the settings, disconnect and release.
Answers RunSession(SimHost& host) {
  Answers answers;
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  const std::vector<IControlSurface*> units = {main.Get(), bank.Get()};
  RefreshPump pump(host);
  auto play = [&](IControlSurface* unit, DWORD message) { answers.midiIn.push_back(unit->MidiInShortMsg(message)); };

  answers.connectMain = main->Connect(host.Unknown(), nullptr);
  answers.connectBank = bank->Connect(host.Unknown(), nullptr);
  pump.Run(units, 3);
  for (IControlSurface* unit : units) {
    for (int channel : {16, 15}) {
      for (int controller = 0; controller < 128; ++controller) {
        play(unit, Press(channel, controller));
        play(unit, Release(channel, controller));
        if (controller % 16 == 15) pump.Step(units);
      }
    }
    for (int cell = 0; cell < 8; ++cell) {
      play(unit, FaderTouch(cell, true));
      for (DWORD message : FaderMove(cell, 1000 + 1500 * cell)) play(unit, message);
      play(unit, KnobTurn(cell, cell % 2 ? 3 : -2));
      play(unit, FaderTouch(cell, false));
    }
    pump.Step(units);
  }
  play(main.Get(), MasterFaderTouch(true));
  for (DWORD message : MasterFaderMove(9000)) play(main.Get(), message);
  play(main.Get(), MasterFaderTouch(false));
  // Transport keys once more, the rewind key held over several refreshes.
  for (int controller : {22, 21, 19}) play(main.Get(), Press(16, controller));
  pump.Run(units, 4);
  play(main.Get(), Release(16, 19));
  pump.Run(units, 2);

  ComPtr<IPersistStream> persist;
  EXPECT_EQ(main.As(IID_IPersistStream, &persist), S_OK);
  SimStream stream;
  answers.save = persist->Save(&stream, TRUE);
  stream.Rewind();
  answers.load = persist->Load(&stream);
  EXPECT_EQ(stream.References(), 0);
  persist.Reset();
  char status[64];
  DWORD length = sizeof status;
  answers.status = main->GetStatusText(status, &length);

  // The property page's calls: assignments stand apart from the host; names come from it.
  ComPtr<IKX4410Properties> properties;
  EXPECT_EQ(main.As(IID_IKX4410Properties, &properties), S_OK);
  for (int modifier = 0; modifier < 3; ++modifier) {
    for (int key = 0; key < 11; ++key) {
      DWORD target = 0;
      answers.functionKeys.push_back(properties->SetFunctionTarget(key, 100 + key, modifier));
      answers.functionKeys.push_back(properties->GetFunctionTarget(key, &target, modifier));
    }
  }
  DWORD commands = 0;
  if (SUCCEEDED(properties->GetCommandCount(&commands))) {
    for (DWORD index = 0; index < commands && index < 64; ++index) {
      char name[16];
      DWORD nameLength = sizeof name;
      if (SUCCEEDED(properties->GetCommandInfo(index, name, &nameLength))) {
        EXPECT_NE(std::memchr(name, '\0', sizeof name), nullptr) << "command " << index;
      }
    }
  }
  properties.Reset();
  pump.Run(units, 2);

  answers.disconnectMain = main->Disconnect();
  answers.disconnectBank = bank->Disconnect();
  return answers;
}

struct FaultCase {
  std::string name;
  bool hide = false;
  HostInterface hidden = HostInterface::Unknown;
  HostMethod method = HostMethod::Count;
  HRESULT result = S_OK;
};

// Test names and failure messages show the case's name.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

std::vector<FaultCase> AllFaults() {
  std::vector<FaultCase> cases;
  for (int i = 1; i < static_cast<int>(HostInterface::Count); ++i) {
    const auto which = static_cast<HostInterface>(i);
    cases.push_back({std::string("Missing") + HostInterfaceName(which), true, which});
  }
  const std::pair<const char*, HRESULT> results[] = {
      {"E_FAIL", E_FAIL}, {"E_UNEXPECTED", E_UNEXPECTED}, {"S_FALSE", S_FALSE}};
  for (int m = 0; m < static_cast<int>(HostMethod::Count); ++m) {
    const auto method = static_cast<HostMethod>(m);
    for (const auto& [label, result] : results) {
      cases.push_back(
          {std::string(HostMethodName(method)) + "_" + label, false, HostInterface::Unknown, method, result});
    }
  }
  return cases;
}

class FaultSweep : public FreshContext, public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultSweep, SessionSurvivesAndReleasesEveryHostReference) {
  const FaultCase& fault = GetParam();
  Watchdog watchdog(std::chrono::seconds(60), "the session hung");
  Answers sound;
  {
    SimHost host;
    sound = RunSession(host);
    ASSERT_EQ(host.RefCount(), 0);
  }
  context_.Renew();

  SimHost host;
  if (fault.hide)
    host.Faults().HideInterface(fault.hidden);
  else
    host.Faults().FailCall(fault.method, fault.result);
  const Answers answers = RunSession(host);

  // Connect fails only without a MIDI output; everything else answers as with a sound host.
  const bool noOutput = fault.hide && fault.hidden == HostInterface::MidiOut;
  EXPECT_EQ(answers.connectMain, noOutput ? E_NOINTERFACE : S_OK);
  EXPECT_EQ(answers.connectBank, noOutput ? E_NOINTERFACE : S_OK);
  EXPECT_EQ(answers.midiIn, sound.midiIn);
  EXPECT_EQ(answers.save, sound.save);
  EXPECT_EQ(answers.load, sound.load);
  EXPECT_EQ(answers.status, S_OK);
  EXPECT_EQ(answers.functionKeys, sound.functionKeys);
  EXPECT_EQ(answers.disconnectMain, S_OK);
  EXPECT_EQ(answers.disconnectBank, S_OK);
  EXPECT_EQ(host.RefCount(), 0);
  EXPECT_EQ(host.OverReleases(), 0u);
  EXPECT_EQ(ModuleCanUnloadNow(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(EveryHostFault, FaultSweep, testing::ValuesIn(AllFaults()), CaseName());

}  // namespace
