// A main unit's IKX4410Properties as the property page sees it: a command list, a target table
// per layer, failures on demand and a log of every call. Owned by the test, not by Release.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/surface_interfaces.h"

class FakeProperties final : public IKX4410Properties {
 public:
  static constexpr int kLayers = 3;
  static constexpr int kFunctions = 11;

  // One SetFunctionTarget call. The comparison lets a test match the whole list of writes against
  // an expected one.
  struct Write {
    int index;
    DWORD target;
    int layer;
    bool operator==(const Write& other) const {
      return index == other.index && target == other.target && layer == other.layer;
    }
  };

  explicit FakeProperties(std::vector<std::string> names = {}) : commands(std::move(names)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IKX4410Properties)) return E_NOINTERFACE;
    *object = static_cast<IKX4410Properties*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  HRESULT STDMETHODCALLTYPE GetFunctionTarget(int nFunIx, DWORD* pdwCmdTarget, int modifier) override {
    // Logged as "get 3 1" for function 3 in layer 1, before any check, so refused calls appear in
    // the log as well.
    log.push_back("get " + std::to_string(nFunIx) + " " + std::to_string(modifier));
    // Fails the chosen function in every layer, and only for reading; writes to it still work.
    if (nFunIx == failingRead) return E_FAIL;
    if (nFunIx < 0 || nFunIx >= kFunctions || modifier < 0 || modifier >= kLayers) return E_INVALIDARG;
    *pdwCmdTarget = targets[modifier][nFunIx];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFunctionTarget(int nFunIx, DWORD dwCmdTarget, int modifier) override {
    log.push_back("set " + std::to_string(nFunIx) + " " + std::to_string(modifier));
    // Also recorded before the range check, so an out-of-range write is listed here although it
    // changes no target.
    writes.push_back({nFunIx, dwCmdTarget, modifier});
    if (nFunIx < 0 || nFunIx >= kFunctions || modifier < 0 || modifier >= kLayers) return E_INVALIDARG;
    targets[modifier][nFunIx] = dwCmdTarget;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* pdwCount) override {
    log.push_back("count");
    // On a forced failure the caller's count is left untouched.
    if (FAILED(countResult)) return countResult;
    *pdwCount = static_cast<DWORD>(commands.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD dwIndex, LPSTR pszName, DWORD* pcbName) override {
    log.push_back("info " + std::to_string(dwIndex));
    if (static_cast<int>(dwIndex) == failingInfo) return E_FAIL;
    // Refusing a zero size here also keeps the subtraction below from wrapping around.
    if (dwIndex >= commands.size() || !pszName || !pcbName || *pcbName == 0) return E_INVALIDARG;
    const std::string& name = commands[dwIndex];
    if (unterminatedNames) {
      // A careless implementation: fills the whole buffer and leaves no terminator.
      std::memset(pszName, 'x', *pcbName);
      return S_OK;
    }
    // On entry the size is the buffer's capacity including the terminator; on return it is the
    // copied length without it. "Command 0" in a buffer of 5 is cut to "Comm", and the size
    // becomes 4.
    const size_t copied = name.size() < *pcbName - 1 ? name.size() : *pcbName - 1;
    std::memcpy(pszName, name.data(), copied);
    pszName[copied] = '\0';
    *pcbName = static_cast<DWORD>(copied);
    return S_OK;
  }

  // Assignments that differ in every layer and key: layer * 11 + key, within the command list.
  void NumberTargets() {
    // The highest number is 2 * 11 + 10 = 32, so all targets differ only with 33 commands or more.
    // With 20, layer 2 key 10 wraps to 12, the same as layer 1 key 1. An empty list divides by 1
    // and gives 0 everywhere.
    for (int layer = 0; layer < kLayers; ++layer)
      for (int key = 0; key < kFunctions; ++key)
        targets[layer][key] = static_cast<DWORD>((layer * kFunctions + key) % (commands.empty() ? 1 : commands.size()));
  }

  // "Command 0", "Command 1", ...
  static std::vector<std::string> NumberedCommands(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("Command " + std::to_string(i));
    return names;
  }

  std::vector<std::string> commands;
  // Indexed by layer first, the reverse of the order in which the interface methods take the two.
  DWORD targets[kLayers][kFunctions] = {};
  HRESULT countResult = S_OK;
  // The command index whose GetCommandInfo fails; -1 lies outside the list, so every listed
  // command can be read.
  int failingInfo = -1;
  int failingRead = -1;
  // Makes GetCommandInfo fill the buffer without a terminator and leave the size as it was, so a
  // caller has to bound the text itself.
  bool unterminatedNames = false;

  std::vector<std::string> log;
  std::vector<Write> writes;
  std::atomic<long> refs{0};
};
