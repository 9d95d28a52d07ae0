// A host with the five shared interfaces and nothing behind them: enough for the hub to connect;
// it records refresh requests.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "host/host_interfaces.h"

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
    // IUnknown is reached through five bases, so one of them has to stand for it; using the same
    // one each time gives the object a single COM identity. The casts matter, because each
    // interface has its own address within the object.
    if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IHostCommands)) *object = static_cast<IHostCommands*>(this);
    if (SameGuid(iid, IID_IHostMixer)) *object = static_cast<IHostMixer*>(this);
    if (SameGuid(iid, IID_IHostTransport)) *object = static_cast<IHostTransport*>(this);
    if (SameGuid(iid, IID_IHostKeyboard)) *object = static_cast<IHostKeyboard*>(this);
    if (SameGuid(iid, IID_IHostRefresh)) *object = static_cast<IHostRefresh*>(this);
    if (!*object) return E_NOINTERFACE;
    // The reference is taken only once an interface was found, so a refused query leaves the count
    // unchanged.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Reaching zero deletes nothing: whoever created the host owns it and must keep it alive until
  // its users have released it.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  // The command count is 0, so no index is valid and every one is refused.
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD, DWORD*, LPSTR, DWORD*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD, DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  // Name and value reads fail without touching their outputs, while writes such as SetParam
  // succeed and are dropped. A value that was set can therefore not be read back.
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
  // There is no position to report, even after a SetTime that returned S_OK.
  HRESULT STDMETHODCALLTYPE GetTime(DWORD, HostTimeRecord*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SendKey(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Recorded before the result is returned, so requests made to fail through requestResult
    // appear in the list too.
    requested_.push_back(cookie);
    return requestResult;
  }
  // Succeeds but leaves no trace: Requested lists only the cookies given to RequestRefresh.
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD) override { return S_OK; }

  // Returns a copy made under the lock, so a test can examine it while other threads go on
  // requesting.
  std::vector<DWORD> Requested() {
    std::lock_guard<std::mutex> guard(lock_);
    return requested_;
  }

  // Starts at 0, not 1, because the creator holds no counted reference. Back at 0, every reference
  // taken has been released.
  std::atomic<ULONG> references{0};
  // Atomic because a test may change it without the lock while another thread is in
  // RequestRefresh.
  std::atomic<HRESULT> requestResult{S_OK};

 private:
  // Guards requested_.
  std::mutex lock_;
  // Cookies in order of arrival, repeats included.
  std::vector<DWORD> requested_;
};
