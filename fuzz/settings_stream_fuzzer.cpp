// The settings stream a host hands to Load: a project file's bytes, whole, cut short or
// corrupted. The first bytes choose the setting; the rest is the stream, or patches over a
// stream the module saved itself, so that deep records are reached without a seed.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_module.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshModuleForInput();
  SimHost host(ProjectLayout{12, 2, 1, 3});
  FuzzInput in(data, size);
  const uint8_t setting = in.Byte();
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

  std::vector<BYTE> stream;
  std::vector<BYTE> saved;
  const HRESULT savedResult = SaveAll(persist.Get(), &saved);
  if (setting & 4 && SUCCEEDED(savedResult)) {
    stream = saved;
    for (uint8_t patches = in.Byte() % 16; patches > 0 && !stream.empty(); --patches) {
      const uint32_t at = in.Below(static_cast<uint32_t>(stream.size()));
      stream[at] = in.Byte();
    }
    if (in.Bool()) stream.resize(in.Below(static_cast<uint32_t>(stream.size()) + 1));
  } else {
    size_t got = 0;
    const uint8_t* bytes = in.Bytes(in.Remaining(), &got);
    stream.assign(bytes, bytes + got);
  }
  const uint64_t limit = setting & 8 ? in.Below(static_cast<uint32_t>(stream.size()) + 1) : UINT64_MAX;

  if (SUCCEEDED(LoadAll(persist.Get(), stream, limit)) && SUCCEEDED(savedResult)) {
    // Whatever was loaded saves into a stream that loads back to the same settings.
    std::vector<BYTE> first, second;
    FUZZ_CHECK(SUCCEEDED(SaveAll(persist.Get(), &first)));
    FUZZ_CHECK(SUCCEEDED(LoadAll(persist.Get(), first, UINT64_MAX)));
    FUZZ_CHECK(SUCCEEDED(SaveAll(persist.Get(), &second)));
    FUZZ_CHECK(first == second);
  }
  if (SUCCEEDED(savedResult)) {
    // A save that could not write everything must not report success.
    std::vector<BYTE> full;
    SaveAll(persist.Get(), &full);
    SimStream cut;
    cut.StopAt(in.Below(static_cast<uint32_t>(full.size()) + 1));
    if (persist->Save(&cut, FALSE) == S_OK) FUZZ_CHECK(cut.Bytes() == full);
  }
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
