// Records what a template or display sends (from any thread); always connected unless told.
#pragma once

#include <mutex>
#include <vector>

#include "host/host_access.h"
#include "midi/midi_input_router.h"
#include "midi/midi_owner.h"
#include "midi/refresh_listener.h"

class FakeMidiOwner final : public CMidiOwner {
 public:
  HRESULT SendShort(DWORD message) override {
    std::lock_guard<std::mutex> guard(lock_);
    shorts_.push_back(message);
    return result;
  }
  HRESULT SendLong(DWORD length, const BYTE* bytes) override {
    std::lock_guard<std::mutex> guard(lock_);
    longs_.emplace_back(bytes, bytes + length);
    return result;
  }
  CMidiInputRouter& Router() override { return router_; }
  HostAccess& Host() override { return host ? *host : NoHost(); }
  CRefreshListenerSet& Refreshes() override { return refreshes_; }

  std::vector<DWORD> Shorts() {
    std::lock_guard<std::mutex> guard(lock_);
    return shorts_;
  }
  std::vector<std::vector<BYTE>> Longs() {
    std::lock_guard<std::mutex> guard(lock_);
    return longs_;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    shorts_.clear();
    longs_.clear();
  }
  // Replays everything sent so far into another unit's input, then forgets it.
  void LoopBackInto(CMidiInputRouter& input) {
    for (DWORD message : Shorts()) input.OnShortMessage(message);
    for (const auto& bytes : Longs()) input.OnLongMessage(static_cast<DWORD>(bytes.size()), bytes.data());
    Clear();
  }

  HRESULT result = S_OK;
  // The host the owner's controls reach; none unless a test gives one.
  HostAccess* host = nullptr;

 private:
  // Guards shorts_ and longs_: sends arrive from several threads in the stress test.
  std::mutex lock_;
  std::vector<DWORD> shorts_;
  std::vector<std::vector<BYTE>> longs_;
  CMidiInputRouter router_;
  // The owner's refresh set asks whatever host the owner has at the time.
  class CurrentHost final : public HostAccess {
   public:
    explicit CurrentHost(FakeMidiOwner& owner) : owner_(owner) {}
    ComPtr<IHostMixer> Mixer() override { return owner_.Host().Mixer(); }
    ComPtr<IHostTransport> Transport() override { return owner_.Host().Transport(); }
    ComPtr<IHostCommands> Commands() override { return owner_.Host().Commands(); }
    ComPtr<IHostKeyboard> Keyboard() override { return owner_.Host().Keyboard(); }
    ComPtr<IHostRefresh> Refresh() override { return owner_.Host().Refresh(); }

   private:
    FakeMidiOwner& owner_;
  };
  CurrentHost currentHost_{*this};
  CRefreshListenerSet refreshes_{currentHost_};
};
