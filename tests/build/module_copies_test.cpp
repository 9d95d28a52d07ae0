// A host that loads many modules: hundreds of copies of the module file in one process each load
// and work, so the module draws nothing from the loader's small fixed space for thread-local data.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <elf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dynamic_library.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"

namespace {

namespace fs = std::filesystem;
using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDMETHODCALLTYPE*)();

// The loader reads only the program headers and the segments they name, so a copy keeps the file's
// size but leaves everything past the last loaded byte (the debug sections) a hole: a few hundred
// copies then cost little disk.
std::vector<char> LoadedPart(const std::string& path, uintmax_t* size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *size = bytes.size();
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) return {};
  std::copy_n(bytes.data(), sizeof header, reinterpret_cast<char*>(&header));
  if (header.e_ident[EI_CLASS] != ELFCLASS64) return {};
  uint64_t end = header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const uint64_t at = header.e_phoff + uint64_t{static_cast<unsigned>(i)} * sizeof segment;
    if (at + sizeof segment > bytes.size()) return {};
    std::copy_n(bytes.data() + at, sizeof segment, reinterpret_cast<char*>(&segment));
    end = std::max<uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
  bytes.resize(std::min<uint64_t>(end, bytes.size()));
  return bytes;
}

class TempFolder {
 public:
  TempFolder() : path_(fs::temp_directory_path() / ("kx4410-copies-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ModuleCopies, FourHundredCopiesLoadSideBySideAndTheLastOneWorks) {
  constexpr int kCopies = 400;
  uintmax_t size = 0;
  const std::vector<char> loaded = LoadedPart(ExecutableDirectory() + KX_MODULE_FILE, &size);
  ASSERT_FALSE(loaded.empty());
  const TempFolder folder;
  std::vector<std::unique_ptr<DynamicLibrary>> copies;
  for (int i = 0; i < kCopies; ++i) {
    const fs::path path = folder.Path() / ("kx4410-" + std::to_string(i) + ".so");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(loaded.data(), static_cast<std::streamsize>(loaded.size()));
      ASSERT_TRUE(out.good()) << path;
    }
    fs::resize_file(path, size);
    copies.push_back(std::make_unique<DynamicLibrary>(path.string()));
    ASSERT_TRUE(copies.back()->IsLoaded()) << "copy " << i << ": " << copies.back()->Error();
  }

  // Each copy is a module of its own; the last one loaded drives a host.
  DynamicLibrary& last = *copies.back();
  const auto getClassObject = reinterpret_cast<GetClassObjectFn>(last.Symbol("DllGetClassObject"));
  const auto canUnloadNow = reinterpret_cast<NoArgumentFn>(last.Symbol("DllCanUnloadNow"));
  ASSERT_TRUE(getClassObject && canUnloadNow);
  SimHost host(ProjectLayout{16, 0, 2, 4});
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_ControlSurface, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid()), S_OK);
    ComPtr<IControlSurface> main;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IControlSurface, main.ReleaseAndGetAddressOfVoid()), S_OK);
    ASSERT_EQ(main->Connect(host.Unknown(), nullptr), S_OK);
    for (DWORD message : HardwareInput::FaderMove(2, 12000)) EXPECT_EQ(main->MidiInShortMsg(message), S_OK);
    ASSERT_FALSE(host.Mixer().SetParamLog().empty());
    EXPECT_EQ(host.Mixer().SetParamLog().back().key.strip, 2u);
    EXPECT_EQ(main->RefreshSurface(7, 0), S_OK);
    EXPECT_EQ(main->Disconnect(), S_OK);
  }
  EXPECT_EQ(canUnloadNow(), S_OK);
  while (!copies.empty()) copies.pop_back();
  EXPECT_EQ(host.RefCount(), 0);
}

}  // namespace

#endif
