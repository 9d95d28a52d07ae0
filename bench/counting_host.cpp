/*
 * Plays a host for the module: six interface objects, held together by one HostFacets, give simple
 * answers and report to the CountingHost they refer back to. A caller starts from the mixer object
 * that Unknown() returns and reaches the rest through Query, to which each object's QueryInterface
 * forwards. Counts go into the calling thread's own block, or a shared one when the blocks run
 * out, and Sum adds them up when asked. Refresh cookies take a separate path, queued under their
 * own lock until TakeCookies drains them.
 */
#include "bench/counting_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool SameIid(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// On entry *length is the buffer's capacity, on return the characters written without the
// terminator. A long text is cut to fit: "Param" with a capacity of 4 leaves "Par" and 3.
HRESULT CopyText(const char* text, LPSTR buffer, DWORD* length) {
  if (!buffer || !length || *length == 0) return E_POINTER;
  std::snprintf(buffer, *length, "%s", text);
  *length = static_cast<DWORD>(std::strlen(buffer));
  return S_OK;
}

}  // namespace

// One object per interface, all sharing the host's identity and counters.
struct HostFacets {
  // The reference counts are constants because these objects are members of HostFacets: no
  // reference keeps one alive, and a pointer to one must not outlive its CountingHost.
  template <typename I>
  struct Facet : I {
    explicit Facet(CountingHost& owner) : host(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { return host.Query(iid, object); }
    ULONG STDMETHODCALLTYPE AddRef() override {
      host.Counted(HostCall::AddRef);
      return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override {
      host.Counted(HostCall::Release);
      return 1;
    }
    CountingHost& host;
  };

  struct MidiOut : Facet<IHostMidiOut> {
    using Facet::Facet;
    HRESULT STDMETHODCALLTYPE MidiOutShortMsg(IUnknown*, DWORD) override {
      host.Counted(HostCall::MidiOutShort, 3);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MidiOutLongMsg(IUnknown*, DWORD length, const BYTE*) override {
      // A zero length counts the call but adds no bytes, since Counted skips an amount of 0.
      host.Counted(HostCall::MidiOutLong, length);
      return S_OK;
    }
  };

  struct Commands : Facet<IHostCommands> {
    using Facet::Facet;
    HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override {
      host.Counted(HostCall::Commands);
      if (count) *count = 0;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD, DWORD*, LPSTR, DWORD*) override {
      host.Counted(HostCall::Commands);
      // GetCommandCount reports no commands, so no index is valid here.
      return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE DoCommand(DWORD) override {
      host.Counted(HostCall::Commands);
      return S_OK;
    }
  };

  struct Keyboard : Facet<IHostKeyboard> {
    using Facet::Facet;
    HRESULT STDMETHODCALLTYPE SendKey(DWORD, DWORD) override {
      host.Counted(HostCall::Keyboard);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD) override {
      host.Counted(HostCall::Keyboard);
      return S_OK;
    }
  };

  struct Mixer : Facet<IHostMixer> {
    using Facet::Facet;
    HRESULT STDMETHODCALLTYPE GetStripCount(DWORD kind, DWORD* count) override {
      host.Counted(HostCall::GetStripCount);
      if (!count) return E_POINTER;
      switch (kind) {
        case 0:
          *count = CountingHost::kTracks;
          break;
        case 2:
          *count = CountingHost::kMains;
          break;
        case 4:
          *count = CountingHost::kBuses;
          break;
        // Other kinds succeed with no strips instead of failing.
        default:
          *count = 0;
          break;
      }
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStripName(DWORD kind, DWORD strip, LPSTR name, DWORD* length) override {
      host.Counted(HostCall::GetStripName);
      char text[32];
      // Strips count from 0 and the text from 1: track 0 reads "Track 1", or "Lead 1" while
      // renamed. Strips of other kinds are called "Track" as well.
      const bool renamed = kind == 0 && strip == 0 && host.renamed_.load(std::memory_order_relaxed);
      std::snprintf(text, sizeof text, renamed ? "Lead %u" : "Track %u", static_cast<unsigned>(strip + 1));
      return CopyText(text, name, length);
    }
    HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParamName(DWORD, DWORD, DWORD, DWORD, LPSTR name, DWORD* length) override {
      host.Counted(HostCall::GetParamName);
      return CopyText("Param", name, length);
    }
    HRESULT STDMETHODCALLTYPE SetParam(DWORD, DWORD, DWORD, DWORD, float, DWORD) override {
      host.Counted(HostCall::SetParam);
      return S_OK;
    }
    // Only kind 0, strip 0, type 0 returns the value given to SetTrackZeroVolume; everything else
    // reads 0.
    HRESULT STDMETHODCALLTYPE GetParam(DWORD kind, DWORD strip, DWORD type, DWORD, float* value) override {
      host.Counted(HostCall::GetParam);
      if (!value) return E_POINTER;
      *value = kind == 0 && strip == 0 && type == 0 ? host.volume_.load(std::memory_order_relaxed) : 0.0f;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetParamText(DWORD, DWORD, DWORD, DWORD, float, LPSTR text, DWORD* length) override {
      host.Counted(HostCall::GetParamText);
      return CopyText("0.0", text, length);
    }
    HRESULT STDMETHODCALLTYPE TouchParam(DWORD, DWORD, DWORD, DWORD, BOOL) override {
      host.Counted(HostCall::TouchParam);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetArm(DWORD, DWORD, DWORD, DWORD, BOOL) override {
      host.Counted(HostCall::SetArm);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetArm(DWORD, DWORD, DWORD, DWORD, BOOL* flag) override {
      host.Counted(HostCall::GetArm);
      if (flag) *flag = FALSE;
      return S_OK;
    }
  };

  struct Transport : Facet<IHostTransport> {
    using Facet::Facet;
    HRESULT STDMETHODCALLTYPE SetTransportState(DWORD, BOOL) override {
      host.Counted(HostCall::OtherTransport);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTransportState(DWORD, BOOL* flag) override {
      host.Counted(HostCall::GetTransportState);
      if (flag) *flag = FALSE;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTime(DWORD, HostTimeRecord*) override {
      host.Counted(HostCall::OtherTransport);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTime(DWORD, HostTimeRecord* time) override {
      host.Counted(HostCall::GetTime);
      if (time) std::memset(time->position, 0, sizeof time->position);
      return S_OK;
    }
  };

  struct Refresh : Facet<IHostRefresh> {
    using Facet::Facet;
    HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override {
      host.Counted(HostCall::RequestRefresh);
      // Counted has let go of callLock_ by now, so the two locks are never held together.
      std::lock_guard<std::mutex> guard(host.cookieLock_);
      // Once 8192 cookies wait, further ones are dropped, while the call still counts and
      // succeeds.
      if (host.cookieCount_ < CountingHost::kCookieCapacity) host.cookies_[host.cookieCount_++] = cookie;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD) override {
      host.Counted(HostCall::RequestFullRefresh);
      return S_OK;
    }
  };

  explicit HostFacets(CountingHost& host)
      : midiOut(host), commands(host), keyboard(host), mixer(host), transport(host), refresh(host) {}

  MidiOut midiOut;
  Commands commands;
  Keyboard keyboard;
  Mixer mixer;
  Transport transport;
  Refresh refresh;
};

const char* HostCallName(HostCall call) {
  static const char* const names[] = {
      "AddRef",       "Release",        "GetStripCount", "GetStripName", "GetParamName",   "SetParam",
      "GetParam",     "GetParamText",   "TouchParam",    "SetArm",       "GetArm",         "GetTransportState",
      "GetTime",      "OtherTransport", "Commands",      "Keyboard",     "RequestRefresh", "RequestFullRefresh",
      "MidiOutShort", "MidiOutLong",
  };
  // This checks the number of names, not their order, which has to follow HostCall because the
  // value is the index.
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(HostCall::kCount), "one name per call");
  return names[static_cast<int>(call)];
}

namespace {
// Starts at 1 because ThisThreadsBlock uses 0 for a thread that has not counted for a host yet.
std::atomic<uint64_t> nextHostId{1};
}  // namespace

// facets_ is the last member declared, so the counters and locks exist before the facets get their
// reference.
CountingHost::CountingHost() : id_(nextHostId.fetch_add(1)), facets_(std::make_unique<HostFacets>(*this)) {}
// Defined here, where HostFacets is complete, as the unique_ptr needs that to delete it.
CountingHost::~CountingHost() = default;

// The same object that Query returns for IID_IUnknown, as COM identity requires. No reference is
// added.
IUnknown* CountingHost::Unknown() { return &facets_->mixer; }

HRESULT CountingHost::Query(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IUnknown* found = nullptr;
  if (SameIid(iid, IID_IUnknown) || SameIid(iid, IID_IHostMixer)) found = &facets_->mixer;
  if (SameIid(iid, IID_IHostMidiOut)) found = &facets_->midiOut;
  if (SameIid(iid, IID_IHostCommands)) found = &facets_->commands;
  if (SameIid(iid, IID_IHostKeyboard)) found = &facets_->keyboard;
  if (SameIid(iid, IID_IHostTransport)) found = &facets_->transport;
  if (SameIid(iid, IID_IHostRefresh)) found = &facets_->refresh;
  if (!found) return E_NOINTERFACE;
  // Goes through the facet's AddRef, so a successful query also raises the AddRef count.
  found->AddRef();
  *object = found;
  return S_OK;
}

size_t CountingHost::TakeCookies(DWORD* out, size_t capacity) {
  std::lock_guard<std::mutex> guard(cookieLock_);
  const size_t taken = cookieCount_ < capacity ? cookieCount_ : capacity;
  std::memcpy(out, cookies_, taken * sizeof(DWORD));
  // The rest moves to the front, oldest first: with 5 waiting and a capacity of 3, three are
  // copied out and the last two become the first. The ranges can overlap, hence memmove.
  std::memmove(cookies_, cookies_ + taken, (cookieCount_ - taken) * sizeof(DWORD));
  cookieCount_ -= taken;
  return taken;
}

CountingHost::Block* CountingHost::ThisThreadsBlock() {
  // The last host this thread counted for; hosts get ids never reused, unlike addresses.
  thread_local uint64_t cachedHost = 0;
  thread_local Block* cachedBlock = nullptr;
  if (cachedHost == id_) return cachedBlock;
  const std::thread::id self = std::this_thread::get_id();
  Block* found = nullptr;
  // The counter keeps rising after the blocks run out: a 17th thread draws 16, gets no block and
  // leaves it at 17, so it is capped before it bounds the scan.
  const int taken = std::min(blocksTaken_.load(std::memory_order_acquire), kBlocks);
  // A block whose owner is not stored yet holds the default id, which equals no running thread's,
  // so it cannot be mistaken for this thread's.
  for (int i = 0; i < taken && !found; ++i)
    if (owners_[i].load(std::memory_order_acquire) == self) found = &blocks_[i];
  if (!found) {
    // The atomic increment gives each newcomer a different index, so two threads cannot claim one
    // block. Add relies on this, as its load and store are not one atomic step.
    const int mine = blocksTaken_.fetch_add(1, std::memory_order_acq_rel);
    if (mine < kBlocks) {
      owners_[mine].store(self, std::memory_order_release);
      found = &blocks_[mine];
    }
  }
  // A null result is cached too, so a thread without a block does not search again until it counts
  // for another host.
  cachedHost = id_;
  cachedBlock = found;
  return found;
}

// With other threads still counting, the total is not a snapshot of one moment; stop them first
// for exact figures.
uint64_t CountingHost::Sum(int slot) const {
  uint64_t total = overflow_.slots[slot].load(std::memory_order_relaxed);
  for (const Block& block : blocks_) total += block.slots[slot].load(std::memory_order_relaxed);
  return total;
}
