// A project stream that stalls inside a Read or Write while the module's other threads need it: a
// stream whose call blocks, or one that calls back into the module from another thread and waits
// for it. Neither may wait for the stream, and the load or save ends as it would have.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "params/state_ids.h"
#include "params/surface_state.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "sim/stream_wrapper.h"
#include "support/module_objects.h"
#include "support/watchdog.h"

namespace {

using namespace std::chrono_literals;

// Runs `during` inside the Read or Write numbered `call` (from 0, the two counted together), before
// that call moves a byte; everything else goes to the stream it wraps.
class StallingStream final : public StreamWrapper {
 public:
  StallingStream(SimStream& inner, int call, std::function<void()> during)
      : StreamWrapper(inner), call_(call), during_(std::move(during)) {}

  ULONG STDMETHODCALLTYPE AddRef() override { return inner_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return inner_.Release(); }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override {
    Stall();
    return inner_.Read(data, count, read);
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override {
    Stall();
    return inner_.Write(data, count, written);
  }

 private:
  void Stall() {
    if (calls_++ == call_) during_();
  }

  const int call_;
  int calls_ = 0;
  std::function<void()> during_;
};

class SettingsStalledStream : public FreshContext {
 protected:
  SettingsStalledStream() {
    EXPECT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
    EXPECT_EQ(main_->QueryInterface(IID_IPersistStream, persist_.ReleaseAndGetAddressOfVoid()), S_OK);
  }
  ~SettingsStalledStream() override { main_->Disconnect(); }

  SimHost host_{ProjectLayout{24, 0, 2, 4}};
  ComPtr<IControlSurface> main_ = CreateMainUnit();
  ComPtr<IPersistStream> persist_;
};

// Reads and writes of a whole stream: 60 in block 1 with the hub's 28 states, then 36 in block 2.
TEST_F(SettingsStalledStream, OtherThreadsFinishWhileAStreamCallWaitsForThem) {
  struct OtherCall {
    const char* what;
    std::function<HRESULT(IControlSurface*, IPersistStream*)> run;
  };
  const OtherCall others[] = {
      {"a refresh", [](IControlSurface* main, IPersistStream*) { return main->RefreshSurface(7, 0); }},
      {"a SELECT key", [](IControlSurface* main, IPersistStream*) {
         HRESULT hr = main->MidiInShortMsg(HardwareInput::SelectPress(2));
         if (SUCCEEDED(hr)) hr = main->MidiInShortMsg(HardwareInput::Release(16, 34));
         return hr;
       }},
      {"a fader move", [](IControlSurface* main, IPersistStream*) {
         HRESULT hr = S_OK;
         for (DWORD message : HardwareInput::FaderMove(1, 9000))
           if (SUCCEEDED(hr)) hr = main->MidiInShortMsg(message);
         return hr;
       }},
      {"a save", [](IControlSurface*, IPersistStream* persist) {
         SimStream other;
         return persist->Save(&other, FALSE);
       }},
  };

  // The project to load: FLIP on, which the module does not start with.
  GetHub()->FindState(STATE_FLIP)->SetValue(1);
  SimStream project;
  ASSERT_EQ(persist_->Save(&project, FALSE), S_OK);
  const std::vector<uint8_t> saved = project.Bytes();
  ASSERT_EQ(saved.size(), 408u);

  for (bool load : {true, false}) {
    for (int call : {5, 75}) {
      for (const OtherCall& other : others) {
        SCOPED_TRACE(std::string(load ? "Load" : "Save") + ", " + other.what + " inside call " + std::to_string(call));
        const Watchdog watchdog(60s, "A load or save waited for its stream's caller");
        GetHub()->FindState(STATE_FLIP)->SetValue(0);
        std::future<HRESULT> result;
        bool finished = false;
        const auto stall = [&] {
          result = std::async(std::launch::async, other.run, main_.Get(), persist_.Get());
          // Generous: the call takes well under a millisecond when nothing holds it up.
          finished = result.wait_for(3s) == std::future_status::ready;
        };
        SimStream inner(load ? saved : std::vector<uint8_t>{});
        StallingStream stream(inner, call, stall);
        EXPECT_EQ(load ? persist_->Load(&stream) : persist_->Save(&stream, FALSE), S_OK);
        ASSERT_TRUE(result.valid());
        EXPECT_TRUE(finished);
        EXPECT_EQ(result.get(), S_OK);
        if (load) {
          EXPECT_EQ(GetHub()->FindState(STATE_FLIP)->GetValue(), 1);
        } else {
          EXPECT_EQ(inner.Bytes().size(), saved.size());
        }
      }
    }
  }
}

}  // namespace
