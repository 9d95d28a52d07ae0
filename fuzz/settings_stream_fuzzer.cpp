// The settings stream a host hands to Load: a project file's bytes, whole, cut short or
// corrupted, through a stream that may move fewer bytes than asked. The first byte chooses the
// setting; then, if it says so, a transfer plan; the rest is the stream, or patches over a stream
// the module saved itself, so that deep records are reached without a seed.
//
// Setting bits: 1 an expansion unit too, 2 the units connected before the load, 4 patches over the
// module's own stream, 8 the stream ends early, 16 a transfer plan precedes the stream, 32 the
// expansion unit loads and saves the stream as well.
//
// The seeds saved by the module itself come from settings_seeds.cpp (see there).
#include <vector>

#include "fuzz/fuzz_module.h"
#include "fuzz/planned_stream.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "tests/support/fuzz_input.h"

namespace {

ComPtr<IPersistStream> PersistOf(const ComPtr<IControlSurface>& unit) {
  ComPtr<IPersistStream> persist;
  if (unit) unit.As(IID_IPersistStream, &persist);
  return persist;
}

// Saves into a fresh stream; the result and the bytes.
HRESULT SaveAll(IPersistStream* persist, std::vector<BYTE>* bytes) {
  SimStream stream;
  const HRESULT result = persist->Save(&stream, TRUE);
  FUZZ_CHECK(stream.References() == 0);
  *bytes = stream.Bytes();
  return result;
}

HRESULT LoadAll(IPersistStream* persist, std::vector<BYTE> bytes, uint64_t limit) {
  SimStream stream(std::move(bytes));
  stream.StopAt(limit);
  const HRESULT result = persist->Load(&stream);
  FUZZ_CHECK(stream.References() == 0);
  return result;
}

// Loads through a stream that moves fewer bytes than asked where the plan says. Any short
// transfer fails the load as unexpected, whatever the stream answered.
HRESULT LoadPlanned(IPersistStream* persist, std::vector<BYTE> bytes, uint64_t limit, const TransferPlan& plan,
                    bool* cameShort) {
  SimStream inner(std::move(bytes));
  inner.StopAt(limit);
  PlannedStream stream(inner, plan);
  const HRESULT result = persist->Load(&stream);
  FUZZ_CHECK(stream.References() == 0 && inner.References() == 0);
  *cameShort = stream.CameShort();
  if (*cameShort) FUZZ_CHECK(result == E_UNEXPECTED);
  return result;
}

// A save that could not write everything must not report success, and one that reports
// success wrote what a whole save writes.
void SaveShort(IPersistStream* persist, const std::vector<BYTE>& full, uint64_t limit, const TransferPlan& plan) {
  SimStream inner;
  inner.StopAt(limit);
  PlannedStream stream(inner, plan);
  const HRESULT result = persist->Save(&stream, FALSE);
  FUZZ_CHECK(stream.References() == 0 && inner.References() == 0);
  if (stream.CameShort()) FUZZ_CHECK(result == E_UNEXPECTED);
  if (result == S_OK) FUZZ_CHECK(inner.Bytes() == full);
}

// The expansion unit keeps nothing in a project: it reads and writes no byte.
void CheckExpansionUnit(IPersistStream* persist, const std::vector<BYTE>& bytes) {
  SimStream given(bytes);
  FUZZ_CHECK(persist->Load(&given) == S_OK);
  FUZZ_CHECK(given.ReadCalls() == 0 && given.Position() == 0 && given.References() == 0);
  std::vector<BYTE> saved;
  FUZZ_CHECK(SaveAll(persist, &saved) == S_OK);
  FUZZ_CHECK(saved.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshContextForInput();
  SimHost host(ProjectLayout{12, 2, 1, 3});
  FuzzInput in(data, size);
  const uint8_t setting = in.Byte();
  const bool planned = setting & 16;
  const TransferPlan plan = planned ? TransferPlan::Read(in) : TransferPlan{};
  ComPtr<IControlSurface> main = CreateUnit(CLSID_ControlSurface);
  ComPtr<IControlSurface> bank = setting & 1 ? CreateUnit(CLSID_ControlSurfaceBank) : nullptr;
  FUZZ_CHECK(main);
  // Hosts load a project both before and after they connect the surface.
  const bool connectFirst = setting & 2;
  if (connectFirst) {
    FUZZ_CHECK(main->Connect(host.Unknown(), nullptr) == S_OK);
    if (bank) FUZZ_CHECK(bank->Connect(host.Unknown(), nullptr) == S_OK);
  }
  ComPtr<IPersistStream> persist = PersistOf(main);
  FUZZ_CHECK(persist);
  ULARGE_INTEGER sizeMax{};
  FUZZ_CHECK(persist->GetSizeMax(&sizeMax) == S_OK);

  std::vector<BYTE> stream;
  std::vector<BYTE> saved;
  const HRESULT savedResult = SaveAll(persist.Get(), &saved);
  FUZZ_CHECK(savedResult == S_OK && saved.size() <= sizeMax.QuadPart);
  bool ownStream = false;
  if (setting & 4) {
    stream = saved;
    const uint8_t patches = in.Byte() % 16;
    for (uint8_t left = patches; left > 0 && !stream.empty(); --left) {
      const uint32_t at = in.Below(static_cast<uint32_t>(stream.size()));
      stream[at] = in.Byte();
    }
    const bool resized = in.Bool();
    if (resized) stream.resize(in.Below(static_cast<uint32_t>(stream.size()) + 1));
    ownStream = patches == 0 && !resized;
  } else {
    size_t got = 0;
    const uint8_t* bytes = in.Bytes(in.Remaining(), &got);
    stream.assign(bytes, bytes + got);
  }
  const uint32_t bound = static_cast<uint32_t>(stream.size()) + 1;
  uint64_t limit = UINT64_MAX;
  if (setting & 8) limit = planned ? plan.limit % bound : in.Below(bound);

  if (planned) {
    // A load whose every transfer was whole answers as one through a plain stream does.
    bool cameShort = false;
    const HRESULT result = LoadPlanned(persist.Get(), stream, limit, plan, &cameShort);
    if (!cameShort) FUZZ_CHECK(result == LoadAll(persist.Get(), stream, limit));
  }
  const HRESULT loaded = LoadAll(persist.Get(), stream, limit);
  // The module's own stream, whole, loads and saves back byte for byte.
  if (ownStream && limit >= stream.size()) FUZZ_CHECK(loaded == S_OK);
  if (SUCCEEDED(loaded)) {
    // Whatever was loaded saves into a stream that loads back to the same settings.
    std::vector<BYTE> first, second;
    FUZZ_CHECK(SUCCEEDED(SaveAll(persist.Get(), &first)));
    FUZZ_CHECK(first.size() <= sizeMax.QuadPart);
    if (ownStream) FUZZ_CHECK(first == stream);
    FUZZ_CHECK(SUCCEEDED(LoadAll(persist.Get(), first, UINT64_MAX)));
    FUZZ_CHECK(SUCCEEDED(SaveAll(persist.Get(), &second)));
    FUZZ_CHECK(first == second);
  }
  {
    std::vector<BYTE> full;
    FUZZ_CHECK(SaveAll(persist.Get(), &full) == S_OK);
    const uint32_t fullBound = static_cast<uint32_t>(full.size()) + 1;
    const uint64_t cut = planned ? plan.saveCut % fullBound : in.Below(fullBound);
    SaveShort(persist.Get(), full, cut, TransferPlan{});
    if (planned) SaveShort(persist.Get(), full, UINT64_MAX, plan);
  }
  if (bank && setting & 32) CheckExpansionUnit(PersistOf(bank).Get(), stream);
  main->RefreshSurface(0xFFFFFFFF, 0);

  if (connectFirst) {
    main->Disconnect();
    if (bank) bank->Disconnect();
  }
  persist.Reset();
  main.Reset();
  bank.Reset();
  FUZZ_CHECK(host.RefCount() == 0);
  CheckModuleUnloadable();
  return 0;
}
