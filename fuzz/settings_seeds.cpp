// Writes the settings fuzzer's seeds that the module saves itself, so that they can be made
// again whenever the stream changes:
//
//   build/linux/bin/settings_seeds fuzz/corpus/settings_stream_fuzzer
//
// Each seed is the fuzzer's setting byte (and transfer plan), then a stream saved through the
// main unit's IPersistStream with settings a user would change: banks, selections, modes and
// every function key assigned. Before writing, each stream is loaded into a fresh module and
// must save back byte for byte.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_module.h"
#include "fuzz/planned_stream.h"
#include "params/state_ids.h"
#include "params/surface_state.h"
#include "server/module.h"
#include "server/surface_hub.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kLayers = CFunctionKeyTable::kLayers;
constexpr int kKeys = CFunctionKeyTable::kEntries;

Bytes SaveOf(const ComPtr<IControlSurface>& unit) {
  ComPtr<IPersistStream> persist;
  FUZZ_CHECK(SUCCEEDED(unit.As(IID_IPersistStream, &persist)));
  SimStream stream;
  FUZZ_CHECK(persist->Save(&stream, TRUE) == S_OK);
  return stream.Bytes();
}

// The main unit's stream after a session of changes, with an expansion unit beside it or not.
Bytes SavedSession(bool withExpansion, int variant) {
  FreshContextForInput();
  SimHost host(ProjectLayout{24, 0, 2, 20});
  ComPtr<IControlSurface> main = CreateUnit(CLSID_ControlSurface);
  ComPtr<IControlSurface> bank = withExpansion ? CreateUnit(CLSID_ControlSurfaceBank) : nullptr;
  FUZZ_CHECK(main && (bank || !withExpansion));
  FUZZ_CHECK(main->Connect(host.Unknown(), nullptr) == S_OK);
  if (bank) FUZZ_CHECK(bank->Connect(host.Unknown(), nullptr) == S_OK);

  const std::pair<int32_t, int32_t> states[] = {
      {STATE_STRIP_KIND, variant},  {STATE_TRACK_BANK, 8 + 8 * variant}, {STATE_SELECTED_TRACK, 11 + variant},
      {STATE_MASTER_INDEX, 1},      {STATE_BUS_BANK, 8},                 {STATE_SELECTED_BUS, 13},
      {STATE_CTRL_SELECT, 5},       {STATE_SHIFT_SELECT, 2},             {STATE_FLIP, 1},
      {STATE_FINE, 1},              {STATE_EQ_BAND, 6},                  {STATE_EQ_BAND_KEY, 8},
      {STATE_EQ_TYPE, 2},
  };
  for (const auto& [id, value] : states) FuzzContext().Hub().FindState(id)->SetValue(value);

  // Every key of every layer assigned: special actions, host commands and one left empty.
  ComPtr<IKX4410Properties> properties;
  FUZZ_CHECK(SUCCEEDED(main.As(IID_IKX4410Properties, &properties)));
  DWORD commands = 0;
  FUZZ_CHECK(properties->GetCommandCount(&commands) == S_OK && commands > 8);
  for (int layer = 0; layer < kLayers; ++layer)
    for (int key = 0; key < kKeys; ++key) {
      const DWORD target = layer == 2 && key == 10 ? 0xFFFFFFFFu : (7 * layer + 3 * key + variant) % commands;
      FUZZ_CHECK(properties->SetFunctionTarget(key, target, layer) == S_OK);
    }

  Bytes saved = SaveOf(main);
  if (bank) FUZZ_CHECK(SaveOf(bank).empty());
  properties.Reset();
  main->Disconnect();
  if (bank) bank->Disconnect();
  return saved;
}

// Loads into a fresh module and saves again: the stream must come back unchanged.
void CheckRoundTrip(const Bytes& stream) {
  FreshContextForInput();
  ComPtr<IControlSurface> main = CreateUnit(CLSID_ControlSurface);
  ComPtr<IPersistStream> persist;
  FUZZ_CHECK(main && SUCCEEDED(main.As(IID_IPersistStream, &persist)));
  SimStream given(stream);
  FUZZ_CHECK(persist->Load(&given) == S_OK);
  FUZZ_CHECK(SaveOf(main) == stream);
}

Bytes Seed(uint8_t setting, const Bytes& stream, const TransferPlan* plan = nullptr) {
  Bytes seed{setting};
  if (plan) {
    seed.resize(1 + TransferPlan::kBytes);
    plan->Write(seed.data() + 1);
  }
  seed.insert(seed.end(), stream.begin(), stream.end());
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const Bytes alone = SavedSession(false, 0);
  const Bytes beside = SavedSession(true, 1);
  CheckRoundTrip(alone);
  CheckRoundTrip(beside);

  TransferPlan shortReads;
  shortReads.mode = TransferPlan::kReads;
  shortReads.readCall = 4;
  shortReads.readRoom = 2;
  TransferPlan shortWrites;
  shortWrites.mode = TransferPlan::kWrites | TransferPlan::kEveryLaterCall | TransferPlan::kSayFalse;
  shortWrites.writeCall = 40;
  shortWrites.writeRoom = 3;
  TransferPlan endsInBlock2;
  endsInBlock2.limit = 300;
  endsInBlock2.saveCut = 260;

  const std::pair<const char*, Bytes> seeds[] = {
      {"own_main_unit", Seed(0x00, alone)},
      {"own_main_unit_connected_first", Seed(0x02, alone)},
      {"own_main_beside_expansion", Seed(0x23, beside)},
      {"own_stream_short_reads", Seed(0x13, beside, &shortReads)},
      {"own_stream_short_writes", Seed(0x10, alone, &shortWrites)},
      {"own_stream_ends_in_block2", Seed(0x18, alone, &endsInBlock2)},
  };
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(file.good());
    std::printf("%s: %zu bytes\n", (folder / name).c_str(), bytes.size());
  }
  ModuleEnd();
  return 0;
}
