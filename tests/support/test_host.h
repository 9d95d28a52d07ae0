// The one hand-made host of the tests, the benchmarks and the fuzzers (the simulator's host is
// the rich model). It answers either from a fixed project or from a fuzzer's bytes, and counts
// every call by kind at the cost of a plain increment (each thread counts into a block of its
// own, so no locked instruction). With fixed answers it allocates nothing after construction,
// so an allocation counted while it serves a unit is the module's. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_interfaces.h"

class FuzzInput;

enum class CountedCall : int {
  AddRef,
  Release,
  GetStripCount,
  GetStripName,
  GetParamName,
  SetParam,
  GetParam,
  GetParamText,
  TouchParam,
  SetArm,
  GetArm,
  GetTransportState,
  GetTime,
  OtherTransport,
  Commands,
  Keyboard,
  RequestRefresh,
  RequestFullRefresh,
  MidiOutShort,
  MidiOutLong,
  kCount
};

const char* CountedCallName(CountedCall call);

// Interfaces a host may refuse at QueryInterface, one bit each; the fuzzers' inputs rely on
// this order.
namespace HostRefuses {
constexpr uint8_t kMidiOut = 1 << 0;
constexpr uint8_t kCommands = 1 << 1;
constexpr uint8_t kKeyboard = 1 << 2;
constexpr uint8_t kMixer = 1 << 3;
constexpr uint8_t kTransport = 1 << 4;
constexpr uint8_t kRefresh = 1 << 5;
}  // namespace HostRefuses

// What stands behind a host of fixed answers. A name is "<word> <n>", n counted from 1.
struct HostProject {
  DWORD tracks = 0;
  DWORD mains = 0;
  DWORD buses = 0;
  DWORD otherStrips = 0;  // of any other kind
  DWORD commands = 0;     // ids are positions (so every default function key runs), "Command n"
  // Null: the host has none of them and answers `missing`.
  const char* stripName = nullptr;  // numbered by strip
  const char* paramName = nullptr;
  bool paramNamesNumbered = false;
  bool eqPlugins = false;  // effects 0 and 1 are the two EQ plug-ins the EQ section looks for
  const char* valueText = nullptr;
  // False: parameters, arm and transport states and the time answer `missing` too.
  bool values = true;
  float value = 0.0f;          // of every parameter but the counts and a track's kind
  float nestedCount = 0.0f;    // effects, their parameters, EQ items and theirs
  bool keepsSetValue = false;  // a value set is then every parameter's
  HRESULT missing = E_FAIL;

  // Nothing behind the interfaces: no strips, names, values or commands.
  static HostProject Empty();
  // Eight strips of every kind without names, whose one value follows the last one set.
  static HostProject Flat();
  // Something behind every control: 24 tracks, 2 mains, 4 buses, both EQ plug-ins and nested
  // parameters on each strip, 300 commands.
  static HostProject Full();
  // The benchmarks' project: 128 tracks, 8 buses, 2 mains, every value 0.
  static HostProject Large();
};

class TestHost final : public IHostMidiOut,
                       public IHostCommands,
                       public IHostKeyboard,
                       public IHostMixer,
                       public IHostTransport,
                       public IHostRefresh {
 public:
  explicit TestHost(const HostProject& project, uint8_t refused = 0);
  // Every answer from `answers`: results, counts, floats (NaN, infinities, huge), names
  // (unterminated, over-long, high bytes, lengths that lie), time records and command lists. It
  // keeps to the one rule a host cannot break without being at fault itself: it writes nothing
  // past the buffer size it was given.
  TestHost(FuzzInput& answers, uint8_t refused);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The object given to Connect; owned by this host, not by its references.
  IUnknown* Unknown() { return static_cast<IHostCommands*>(this); }

  uint64_t Count(CountedCall call) const { return Sum(static_cast<int>(call)); }
  uint64_t MidiBytes() const { return Sum(kBytesSlot); }
  // Calls other than MIDI output and references.
  uint64_t HostCalls() const;
  uint64_t MidiMessages() const { return Count(CountedCall::MidiOutShort) + Count(CountedCall::MidiOutLong); }
  long References() const;

  // Cookies asked for, oldest first. A fixed host keeps the first few thousand, a fuzzed one all.
  std::vector<DWORD> Requested();
  // Moves up to `capacity` of them into `out`; the count.
  size_t TakeCookies(DWORD* out, size_t capacity);
  std::vector<DWORD> TakeRequestedCookies();
  // What RequestRefresh answers from now on (fixed answers).
  void SetRequestResult(HRESULT result) { requestResult_.store(result, std::memory_order_relaxed); }

  // The volume and the name of track 0, as the user would change them.
  void SetTrackZeroVolume(float value) { trackZeroVolume_.store(value, std::memory_order_relaxed); }
  void SetTrackZeroRenamed(bool renamed) { renamed_.store(renamed, std::memory_order_relaxed); }
  // Every call then takes one lock of the host's, as a host whose mixer serialises its callers.
  void SetSerialised(bool serialised) { serialised_.store(serialised, std::memory_order_relaxed); }
  // The last value set, once the project keeps it.
  float Value() const { return value_.load(std::memory_order_relaxed); }

  // A decision of a fuzzer's script, from the host's answers (in order with them).
  uint8_t Decide();
  bool Exhausted();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override {
    Counted(CountedCall::AddRef);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    Counted(CountedCall::Release);
    return 1;
  }

  HRESULT STDMETHODCALLTYPE MidiOutShortMsg(IUnknown* sender, DWORD message) override;
  HRESULT STDMETHODCALLTYPE MidiOutLongMsg(IUnknown* sender, DWORD length, const BYTE* bytes) override;

  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override;
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD index, DWORD* commandId, LPSTR name, DWORD* length) override;
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD commandId) override;

  HRESULT STDMETHODCALLTYPE SendKey(DWORD virtualKey, DWORD action) override;
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD value) override;

  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD kind, DWORD* count) override;
  HRESULT STDMETHODCALLTYPE GetStripName(DWORD kind, DWORD strip, LPSTR name, DWORD* length) override;
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParamName(DWORD kind, DWORD strip, DWORD type, DWORD number, LPSTR name,
                                         DWORD* length) override;
  HRESULT STDMETHODCALLTYPE SetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float value,
                                     DWORD touchMode) override;
  HRESULT STDMETHODCALLTYPE GetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float* value) override;
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD kind, DWORD strip, DWORD type, DWORD number, float value, LPSTR text,
                                         DWORD* length) override;
  HRESULT STDMETHODCALLTYPE TouchParam(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override;
  HRESULT STDMETHODCALLTYPE SetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override;
  HRESULT STDMETHODCALLTYPE GetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL* flag) override;

  HRESULT STDMETHODCALLTYPE SetTransportState(DWORD state, BOOL flag) override;
  HRESULT STDMETHODCALLTYPE GetTransportState(DWORD state, BOOL* flag) override;
  HRESULT STDMETHODCALLTYPE SetTime(DWORD which, HostTimeRecord* time) override;
  HRESULT STDMETHODCALLTYPE GetTime(DWORD which, HostTimeRecord* time) override;

  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD reserved) override;

 private:
  static constexpr int kBytesSlot = static_cast<int>(CountedCall::kCount);
  static constexpr int kSlots = kBytesSlot + 1;
  static constexpr int kBlocks = 16;
  static constexpr size_t kKeptCookies = 8192;
  // One thread's counts: written by that thread alone, read by any.
  struct alignas(64) Block {
    std::atomic<uint64_t> slots[kSlots] = {};
  };

  TestHost(const HostProject& project, FuzzInput* answers, uint8_t refused);

  void Counted(CountedCall call, uint64_t bytes = 0) {
    if (serialised_.load(std::memory_order_relaxed)) {
      std::lock_guard<std::mutex> guard(callLock_);
      Add(static_cast<int>(call), 1);
      if (bytes) Add(kBytesSlot, bytes);
      return;
    }
    Add(static_cast<int>(call), 1);
    if (bytes) Add(kBytesSlot, bytes);
  }
  void Add(int slot, uint64_t amount) {
    Block* block = ThisThreadsBlock();
    if (block) {
      block->slots[slot].store(block->slots[slot].load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    } else {
      overflow_.slots[slot].fetch_add(amount, std::memory_order_relaxed);
    }
  }
  // Null once every block is taken: such threads share one counted with locked increments.
  Block* ThisThreadsBlock();
  uint64_t Sum(int slot) const;

  // Either mode's answer to a call that only reports, and to one that reads a flag; they take
  // answerLock_ themselves.
  HRESULT Acknowledged();
  HRESULT AnswerFlag(BOOL* flag);
  // Fixed answers.
  HRESULT Text(LPSTR buffer, DWORD* length, const char* word, bool numbered, DWORD number);
  // Fuzzed answers; the caller holds answerLock_.
  HRESULT FuzzResult();
  DWORD FuzzCount();
  HRESULT FuzzName(LPSTR name, DWORD* length);
  BOOL FuzzFlag();

  const HostProject project_;
  FuzzInput* const answers_;
  const uint8_t refused_;
  const uint64_t id_;
  Block blocks_[kBlocks];
  Block overflow_;
  std::atomic<int> blocksTaken_{0};
  std::atomic<std::thread::id> owners_[kBlocks] = {};
  std::atomic<float> value_;
  std::atomic<float> trackZeroVolume_;
  std::atomic<bool> renamed_{false};
  std::atomic<bool> serialised_{false};
  std::atomic<HRESULT> requestResult_{S_OK};
  std::mutex callLock_;
  // Guards the fuzzed answers (the timer thread may call the host while the fuzzer's thread
  // does) and cookies_.
  std::mutex answerLock_;
  std::vector<DWORD> cookies_;
};
