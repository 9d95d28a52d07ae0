/*
 * Checks that faults set through host.Faults() show up in what callers of the simulated host's
 * interfaces receive. Each test builds its own SimHost, sets a fault, calls through interface
 * pointers from QueryHost and compares the answers with the models behind them. The faults come in
 * two sorts: a call can return a failure code, or succeed with a forced value or count. Clearing a
 * fault, or letting its count run out, brings back the normal answers.
 */
#include "sim/host_faults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>

#include "host_query.h"

namespace {

TEST(HostFaults, CallFailsAfterTheGivenSuccessesForTheGivenTimes) {
  SimHost host;
  // The two numbers are successes first, then failures: ids 1 and 2 pass, 3 and 4 fail, and 5
  // passes again without a call to clear anything.
  host.Faults().FailCall(HostMethod::DoCommand, E_OUTOFMEMORY, 2, 2);
  ComPtr<IHostCommands> commands = QueryHost<IHostCommands>(host, IID_IHostCommands);
  std::vector<HRESULT> results;
  for (DWORD id = 1; id <= 5; ++id) results.push_back(commands->DoCommand(id));
  EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY, S_OK}));
  // A failed call does not reach the model but is counted.
  EXPECT_EQ(host.Commands().Log(), (std::vector<DWORD>{1, 2, 5}));
  EXPECT_EQ(host.CallCount(HostMethod::DoCommand), 5u);
}

TEST(HostFaults, FailureLastsUntilCleared) {
  SimHost host;
  ComPtr<IHostMixer> mixer = QueryHost<IHostMixer>(host, IID_IHostMixer);
  // With no counts given, the failure starts at the next call and goes on until ClearFailure. The
  // refused writes leave no entry in the mixer's log, so they stopped before the model.
  host.Faults().FailCall(HostMethod::SetParam, E_FAIL);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mixer->SetParam(0, 0, 0, 0, 0.5f, 0), E_FAIL);
  EXPECT_TRUE(host.Mixer().SetParamLog().empty());
  host.Faults().ClearFailure(HostMethod::SetParam);
  EXPECT_EQ(mixer->SetParam(0, 0, 0, 0, 0.5f, 0), S_OK);
}

// Each host method can be made to fail on its own, whatever its arguments.
TEST(HostFaults, EveryMethodCanFail) {
  // A code of its own rather than a standard E_ value, so that a match points to the injected
  // failure and not to a refusal by a model.
  constexpr HRESULT kInjected = static_cast<HRESULT>(0x80001234u);
  SimHost host;
  ComPtr<IHostMidiOut> out = QueryHost<IHostMidiOut>(host, IID_IHostMidiOut);
  ComPtr<IHostCommands> commands = QueryHost<IHostCommands>(host, IID_IHostCommands);
  ComPtr<IHostKeyboard> keyboard = QueryHost<IHostKeyboard>(host, IID_IHostKeyboard);
  ComPtr<IHostMixer> mixer = QueryHost<IHostMixer>(host, IID_IHostMixer);
  ComPtr<IHostTransport> transport = QueryHost<IHostTransport>(host, IID_IHostTransport);
  ComPtr<IHostRefresh> refresh = QueryHost<IHostRefresh>(host, IID_IHostRefresh);
  char text[16];
  DWORD length = sizeof text;
  DWORD count = 0;
  float value = 0.0f;
  BOOL flag = FALSE;
  HostTimeRecord time{};
  time.format = 3;
  const BYTE sysex[] = {0xF0, 0x7D, 0x00, 0x12, 0x16, 0xF7};
  // One working call for each host method. The arguments have to be acceptable, because every call
  // must return S_OK both before and after its injected failure. The lambdas capture by reference,
  // so the loop below can reset length between calls.
  const std::pair<HostMethod, std::function<HRESULT()>> calls[] = {
      {HostMethod::MidiOutShortMsg, [&] { return out->MidiOutShortMsg(nullptr, 0x90); }},
      {HostMethod::MidiOutLongMsg, [&] { return out->MidiOutLongMsg(nullptr, sizeof sysex, sysex); }},
      {HostMethod::GetCommandCount, [&] { return commands->GetCommandCount(&count); }},
      {HostMethod::GetCommandInfo, [&] { return commands->GetCommandInfo(0, &count, text, &length); }},
      {HostMethod::DoCommand, [&] { return commands->DoCommand(1); }},
      {HostMethod::SendKey, [&] { return keyboard->SendKey(13, 3); }},
      {HostMethod::KeyboardCommand, [&] { return keyboard->KeyboardCommand(1); }},
      {HostMethod::GetStripCount, [&] { return mixer->GetStripCount(0, &count); }},
      {HostMethod::GetStripName, [&] { return mixer->GetStripName(0, 0, text, &length); }},
      {HostMethod::GetParamName, [&] { return mixer->GetParamName(0, 0, 0, 0, text, &length); }},
      {HostMethod::SetParam, [&] { return mixer->SetParam(0, 0, 0, 0, 0.5f, 0); }},
      {HostMethod::GetParam, [&] { return mixer->GetParam(0, 0, 0, 0, &value); }},
      {HostMethod::GetParamText, [&] { return mixer->GetParamText(0, 0, 0, 0, 0.5f, text, &length); }},
      {HostMethod::TouchParam, [&] { return mixer->TouchParam(0, 0, 0, 0, TRUE); }},
      {HostMethod::SetArm, [&] { return mixer->SetArm(0, 0, 5, 0, TRUE); }},
      {HostMethod::GetArm, [&] { return mixer->GetArm(0, 0, 5, 0, &flag); }},
      {HostMethod::SetTransportState, [&] { return transport->SetTransportState(1, TRUE); }},
      {HostMethod::GetTransportState, [&] { return transport->GetTransportState(1, &flag); }},
      {HostMethod::SetTime, [&] { return transport->SetTime(0, &time); }},
      {HostMethod::GetTime, [&] { return transport->GetTime(0, &time); }},
      {HostMethod::RequestRefresh, [&] { return refresh->RequestRefresh(7); }},
      {HostMethod::RequestFullRefresh, [&] { return refresh->RequestFullRefresh(0); }},
  };
  // Ties the table to the enumeration: a host method added without a row here stops the test.
  ASSERT_EQ(std::size(calls), kHostMethodCount);
  for (const auto& [method, call] : calls) {
    SCOPED_TRACE(HostMethodName(method));
    // The length is both input and output. A call that copies text leaves the number of characters
    // there, so the full buffer size is put back before each call.
    length = sizeof text;
    EXPECT_EQ(call(), S_OK);
    // No successes first and one failure: the next call fails and the one after it passes. With
    // the call made before, that is three, and the failed one counts too.
    host.Faults().FailCall(method, kInjected, 0, 1);
    length = sizeof text;
    EXPECT_EQ(call(), kInjected);
    length = sizeof text;
    EXPECT_EQ(call(), S_OK);
    EXPECT_EQ(host.CallCount(method), 3u);
  }
}

TEST(HostFaults, OddParameterValuesReachTheCaller) {
  SimHost host;
  ComPtr<IHostMixer> mixer = QueryHost<IHostMixer>(host, IID_IHostMixer);
  // Three faults of different width overlap here, and the narrowest that fits wins. The first read
  // matches all three and gets 2.5, the second matches the type and gets -1, and the third has
  // another type and gets the NaN. The narrow ones are set first, so the test also shows that a
  // later, wider fault does not replace them.
  host.Faults().ForceParam({0, 1, 0, 0}, 2.5f);
  host.Faults().ForceParamType(0, -1.0f);
  host.Faults().ForceAllParams(std::nanf(""));
  float value = 0.0f;
  EXPECT_EQ(mixer->GetParam(0, 1, 0, 0, &value), S_OK);
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(mixer->GetParam(4, 1, 0, 7, &value), S_OK);  // the type's value on any strip
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(mixer->GetParam(0, 2, 1, 0, &value), S_OK);
  EXPECT_TRUE(std::isnan(value));
  // The forced values cover the stored ones without overwriting them, so 0.5 can be read again for
  // type 1.
  host.Faults().ClearAll();
  EXPECT_EQ(mixer->GetParam(0, 1, 0, 0, &value), S_OK);
  EXPECT_NE(value, -1.0f);
  EXPECT_EQ(mixer->GetParam(0, 2, 1, 0, &value), S_OK);
  EXPECT_EQ(value, 0.5f);
}

TEST(HostFaults, ForcedCountsReplaceTheModels) {
  SimHost host;
  ComPtr<IHostMixer> mixer = QueryHost<IHostMixer>(host, IID_IHostMixer);
  ComPtr<IHostCommands> commands = QueryHost<IHostCommands>(host, IID_IHostCommands);
  // The largest DWORD, a count that would wrap to 0 if a caller added one. It applies to tracks
  // alone, and the bus count still comes from the model.
  host.Faults().ForceStripCount(StripKind::kTrack, 0xFFFFFFFF);
  host.Faults().ForceCommandCount(0x7FFFFFFF);
  DWORD count = 0;
  EXPECT_EQ(mixer->GetStripCount(StripKind::kTrack, &count), S_OK);
  EXPECT_EQ(count, 0xFFFFFFFFu);
  EXPECT_EQ(mixer->GetStripCount(StripKind::kBus, &count), S_OK);
  EXPECT_EQ(count, host.Mixer().StripCount(StripKind::kBus));
  EXPECT_EQ(commands->GetCommandCount(&count), S_OK);
  EXPECT_EQ(count, 0x7FFFFFFFu);
  // Entries past the real list still fail rather than invent commands.
  char name[16];
  DWORD length = sizeof name;
  DWORD id = 0;
  EXPECT_EQ(commands->GetCommandInfo(1000, &id, name, &length), E_INVALIDARG);
}

}  // namespace
