// Small fakes for the MIDI engine's tests: an owner that records what is sent, listeners that
// record what is delivered, and a per-thread allocation counter.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "host/host_interfaces.h"
#include "midi/midi_input_router.h"
#include "midi/midi_listener.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "support/fake_midi_owner.h"

// Records integer deliveries (and floats or flags when asked for them).
class RecordingListener : public CMidiListener {
 public:
  explicit RecordingListener(int32_t kind = kIntDelivery) : kind_(kind) {}
  ~RecordingListener() = default;

  HRESULT OnInt(CMidiMessage* message, int32_t value) override {
    messages.push_back(message);
    ints.push_back(value);
    return intResult;
  }
  HRESULT OnBool(CMidiMessage*, bool on) override {
    bools.push_back(on);
    return boolResult;
  }
  HRESULT OnFloat(CMidiMessage*, float value) override {
    floats.push_back(value);
    return floatResult;
  }
  int32_t ValueKind() override { return kind_; }
  int32_t MinValue() override { return minimum; }
  int32_t MaxValue() override { return maximum; }

  std::vector<CMidiMessage*> messages;
  std::vector<int32_t> ints;
  std::vector<bool> bools;
  std::vector<float> floats;
  HRESULT intResult = S_OK;
  HRESULT boolResult = S_OK;
  HRESULT floatResult = S_OK;
  int32_t minimum = 0;
  int32_t maximum = 127;

 private:
  int32_t kind_;
};

// The five shared host interfaces, enough for the hub to connect; records refresh requests.
class FakeHost final : public IHostCommands,
                       public IHostMixer,
                       public IHostTransport,
                       public IHostKeyboard,
                       public IHostRefresh {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IHostCommands)) *object = static_cast<IHostCommands*>(this);
    if (SameGuid(iid, IID_IHostMixer)) *object = static_cast<IHostMixer*>(this);
    if (SameGuid(iid, IID_IHostTransport)) *object = static_cast<IHostTransport*>(this);
    if (SameGuid(iid, IID_IHostKeyboard)) *object = static_cast<IHostKeyboard*>(this);
    if (SameGuid(iid, IID_IHostRefresh)) *object = static_cast<IHostRefresh*>(this);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD, DWORD*, LPSTR, DWORD*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD, DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStripName(DWORD, DWORD, LPSTR, DWORD*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParamName(DWORD, DWORD, DWORD, DWORD, LPSTR, DWORD*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD, DWORD, DWORD, DWORD, float, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD, DWORD, DWORD, DWORD, float*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD, DWORD, DWORD, DWORD, float, LPSTR, DWORD*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE TouchParam(DWORD, DWORD, DWORD, DWORD, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetArm(DWORD, DWORD, DWORD, DWORD, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetArm(DWORD, DWORD, DWORD, DWORD, BOOL*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetTransportState(DWORD, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTransportState(DWORD, BOOL*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetTime(DWORD, HostTimeRecord*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTime(DWORD, HostTimeRecord*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SendKey(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override {
    std::lock_guard<std::mutex> guard(lock_);
    requested_.push_back(cookie);
    return requestResult;
  }
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD) override { return S_OK; }

  std::vector<DWORD> Requested() {
    std::lock_guard<std::mutex> guard(lock_);
    return requested_;
  }

  std::atomic<ULONG> references{0};
  std::atomic<HRESULT> requestResult{S_OK};

 private:
  // Guards requested_.
  std::mutex lock_;
  std::vector<DWORD> requested_;
};

constexpr DWORD Cc(int channel, int controller, int value) {
  return static_cast<DWORD>(0xB0 | channel | (controller << 8) | (value << 16));
}

// Counts operator new calls made by this thread while alive.
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  size_t Count() const;

 private:
  size_t start_;
};
