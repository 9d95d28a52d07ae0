/*
 * Plays the host's side of the COM interfaces. Each interface is a small facet object that
 * forwards to one SimHost, whose models do the work. A facet method that does something first asks
 * Fails, and a planned failure returns before any model is touched. MIDI output goes to a surface,
 * and if wanted a DIN link, kept for each sender and made on first use under surfacesLock_.
 * QueryInterface hands out the facets, and references are counted both in total and by interface.
 */
#include "sim/sim_host.h"

#include <algorithm>
#include <cstring>

#include "platform/hresult.h"
#include "sim/value_text.h"

namespace {

// No real MIDI message comes near this; anything longer is a corrupt length.
constexpr DWORD kMaxLongMessage = 65536;

}  // namespace

// Every facet shares the host's identity and its reference count, and counts its own share.
template <typename I, HostInterface W>
class SimHost::Facet : public I {
 public:
  // The facet only borrows the host, which owns it and so outlives it.
  explicit Facet(SimHost& host) : host_(host) {}
  // Answered by the host for all facets alike, so a query for IUnknown gives the same pointer
  // whichever facet is asked, as COM's identity rule demands.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return host_.QueryInterface(iid, object);
  }
  // W tells the host which interface's share to change along with the total.
  ULONG STDMETHODCALLTYPE AddRef() override { return host_.AddRef(W); }
  ULONG STDMETHODCALLTYPE Release() override { return host_.Release(W); }

 protected:
  SimHost& host_;
};

class SimHost::UnknownFacet final : public Facet<IUnknown, HostInterface::Unknown> {
 public:
  using Facet::Facet;
};

// Output passes through in a fixed order: planned failure, link timing, surface, then the hook. A
// hook therefore finds the surface already updated, and a failed message leaves no trace in any of
// them.
class SimHost::MidiOutFacet final : public Facet<IHostMidiOut, HostInterface::MidiOut> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE MidiOutShortMsg(IUnknown* sender, DWORD message) override {
    if (auto failure = host_.Fails(HostMethod::MidiOutShortMsg)) return *failure;
    if (DinLink* link = host_.LinkFor(sender)) link->CarryShort(message);
    host_.Surface(sender).OnShort(message);
    // The hook serves both forms: a short message comes with null bytes and length 0, a long one
    // with message 0 and its bytes.
    if (host_.outputHook_) host_.outputHook_(sender, message, nullptr, 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MidiOutLongMsg(IUnknown* sender, DWORD length, const BYTE* bytes) override {
    if (auto failure = host_.Fails(HostMethod::MidiOutLongMsg)) return *failure;
    // A null pointer is refused only when bytes are promised; an empty message with a null pointer
    // goes on.
    if (!bytes && length > 0) return E_POINTER;
    if (length > kMaxLongMessage) return E_INVALIDARG;
    if (DinLink* link = host_.LinkFor(sender)) link->CarryLong(bytes, length);
    host_.Surface(sender).OnLong(bytes, length);
    if (host_.outputHook_) host_.outputHook_(sender, 0, bytes, length);
    return S_OK;
  }
};

// Commands come from the model, and a forced count then replaces only the number reported.
// GetCommandInfo still checks against the real list, so with a forced 0xFFFFFFFF indexes past its
// end get E_INVALIDARG.
class SimHost::CommandsFacet final : public Facet<IHostCommands, HostInterface::Commands> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override {
    if (auto failure = host_.Fails(HostMethod::GetCommandCount)) return *failure;
    // HostCount also turns away a null count, so this has to come before the forced value is
    // written through it.
    KX_RETURN_IF_FAILED(host_.commands_.HostCount(count));
    if (auto forced = host_.faults_.ForcedCommandCount()) *count = *forced;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD index, DWORD* commandId, LPSTR name, DWORD* length) override {
    if (auto failure = host_.Fails(HostMethod::GetCommandInfo)) return *failure;
    std::string text;
    // The id is written before the text is copied, so a caller that passes a null length gets
    // E_POINTER with the id already filled in.
    KX_RETURN_IF_FAILED(host_.commands_.HostInfo(index, commandId, &text));
    return host_.CopyText(text, name, length);
  }
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD commandId) override {
    if (auto failure = host_.Fails(HostMethod::DoCommand)) return *failure;
    return host_.commands_.HostDo(commandId);
  }
};

class SimHost::KeyboardFacet final : public Facet<IHostKeyboard, HostInterface::Keyboard> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE SendKey(DWORD virtualKey, DWORD action) override {
    if (auto failure = host_.Fails(HostMethod::SendKey)) return *failure;
    return host_.keyboard_.HostSendKey(virtualKey, action);
  }
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD value) override {
    if (auto failure = host_.Fails(HostMethod::KeyboardCommand)) return *failure;
    return host_.keyboard_.HostCommand(value);
  }
};

// Parameter calls pack their four numbers into a ParamKey for the mixer model. Outputs are checked
// for null here where this class writes them itself; for texts CopyText does that.
class SimHost::MixerFacet final : public Facet<IHostMixer, HostInterface::Mixer> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD kind, DWORD* count) override {
    if (auto failure = host_.Fails(HostMethod::GetStripCount)) return *failure;
    if (!count) return E_POINTER;
    // The forced count changes only this answer: GetStripName still asks the model whether the
    // strip exists.
    const auto forced = host_.faults_.ForcedStripCount(kind);
    *count = forced ? *forced : host_.mixer_.StripCount(kind);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStripName(DWORD kind, DWORD strip, LPSTR name, DWORD* length) override {
    if (auto failure = host_.Fails(HostMethod::GetStripName)) return *failure;
    if (!host_.mixer_.HasStrip(kind, strip)) return E_INVALIDARG;
    return host_.CopyText(host_.mixer_.StripName(kind, strip), name, length);
  }
  // Takes up a place in the interface's method table, so the methods after it keep theirs. It
  // neither asks Fails nor does anything.
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParamName(DWORD kind, DWORD strip, DWORD type, DWORD number, LPSTR name,
                                         DWORD* length) override {
    if (auto failure = host_.Fails(HostMethod::GetParamName)) return *failure;
    std::string text;
    KX_RETURN_IF_FAILED(host_.mixer_.HostParamName({kind, strip, type, number}, &text));
    return host_.CopyText(text, name, length);
  }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float value,
                                     DWORD touchMode) override {
    if (auto failure = host_.Fails(HostMethod::SetParam)) return *failure;
    return host_.mixer_.HostWrite({kind, strip, type, number}, value, touchMode);
  }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float* value) override {
    if (auto failure = host_.Fails(HostMethod::GetParam)) return *failure;
    if (!value) return E_POINTER;
    const ParamKey key{kind, strip, type, number};
    // A forced value is answered before the mixer is asked, so it is given even for a parameter
    // that the mixer would refuse.
    if (auto forced = host_.faults_.ForcedParam(key)) {
      *value = *forced;
      return S_OK;
    }
    return host_.mixer_.HostRead(key, value);
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD kind, DWORD strip, DWORD type, DWORD number, float value, LPSTR text,
                                         DWORD* length) override {
    if (auto failure = host_.Fails(HostMethod::GetParamText)) return *failure;
    const ParamKey key{kind, strip, type, number};
    std::string shown;
    // An effect name is text by nature, so the value passed in plays no part. Other types format
    // the caller's value, not the stored one.
    if (type == ParamType::kEffectName) {
      KX_RETURN_IF_FAILED(host_.mixer_.HostParamName(key, &shown));
    } else {
      float ignored = 0.0f;
      // Read only for its result: a parameter the mixer refuses fails here instead of getting a
      // text. The value itself is dropped.
      KX_RETURN_IF_FAILED(host_.mixer_.HostRead(key, &ignored));
      shown = FormatParamText(type, value);
    }
    return host_.CopyText(shown, text, length);
  }
  HRESULT STDMETHODCALLTYPE TouchParam(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override {
    // Any nonzero BOOL counts as true.
    if (auto failure = host_.Fails(HostMethod::TouchParam)) return *failure;
    return host_.mixer_.HostTouch({kind, strip, type, number}, flag != FALSE);
  }
  HRESULT STDMETHODCALLTYPE SetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override {
    if (auto failure = host_.Fails(HostMethod::SetArm)) return *failure;
    return host_.mixer_.HostSetArm({kind, strip, type, number}, flag != FALSE);
  }
  HRESULT STDMETHODCALLTYPE GetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL* flag) override {
    if (auto failure = host_.Fails(HostMethod::GetArm)) return *failure;
    if (!flag) return E_POINTER;
    // The model works with bool and the interface with BOOL, which is an int, so the result goes
    // through a local. On failure *flag is left as it was.
    bool armed = false;
    KX_RETURN_IF_FAILED(host_.mixer_.HostGetArm({kind, strip, type, number}, &armed));
    *flag = armed ? TRUE : FALSE;
    return S_OK;
  }
};

// Passes straight on to the transport model once Fails has let the call through. Pointers go on
// unchecked, so answering a null one is left to the model.
class SimHost::TransportFacet final : public Facet<IHostTransport, HostInterface::Transport> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE SetTransportState(DWORD state, BOOL flag) override {
    if (auto failure = host_.Fails(HostMethod::SetTransportState)) return *failure;
    return host_.transport_.HostSetState(state, flag != FALSE);
  }
  HRESULT STDMETHODCALLTYPE GetTransportState(DWORD state, BOOL* flag) override {
    if (auto failure = host_.Fails(HostMethod::GetTransportState)) return *failure;
    return host_.transport_.HostGetState(state, flag);
  }
  HRESULT STDMETHODCALLTYPE SetTime(DWORD which, HostTimeRecord* time) override {
    if (auto failure = host_.Fails(HostMethod::SetTime)) return *failure;
    return host_.transport_.HostSetTime(which, time);
  }
  HRESULT STDMETHODCALLTYPE GetTime(DWORD which, HostTimeRecord* time) override {
    if (auto failure = host_.Fails(HostMethod::GetTime)) return *failure;
    return host_.transport_.HostGetTime(which, time);
  }
};

// A plain refresh passes its cookie to the model, while a full one drops its argument. The two
// unused methods only hold their places in the interface.
class SimHost::RefreshFacet final : public Facet<IHostRefresh, HostInterface::Refresh> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override {
    if (auto failure = host_.Fails(HostMethod::RequestRefresh)) return *failure;
    return host_.refresh_.HostRequest(cookie);
  }
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD) override {
    if (auto failure = host_.Fails(HostMethod::RequestFullRefresh)) return *failure;
    return host_.refresh_.HostRequestFull();
  }
};

// The facets are given the host while it is still being built. That works because their
// constructor only stores the reference and calls nothing on it.
SimHost::SimHost(const ProjectLayout& layout)
    : mixer_(layout),
      unknown_(std::make_unique<UnknownFacet>(*this)),
      midiOut_(std::make_unique<MidiOutFacet>(*this)),
      commandsFacet_(std::make_unique<CommandsFacet>(*this)),
      keyboardFacet_(std::make_unique<KeyboardFacet>(*this)),
      mixerFacet_(std::make_unique<MixerFacet>(*this)),
      transportFacet_(std::make_unique<TransportFacet>(*this)),
      refreshFacet_(std::make_unique<RefreshFacet>(*this)) {}

// Defined here, where the facet classes are complete, as destroying them requires.
SimHost::~SimHost() = default;

// Adds no reference, so the caller must not release this pointer unless it has called AddRef
// itself.
IUnknown* SimHost::Unknown() { return unknown_.get(); }

// Clears *object first, so that each failure after the null check leaves it null, as COM expects.
// Only a successful query adds a reference and is counted in queries_.
HRESULT SimHost::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const struct {
    const IID* iid;
    HostInterface which;
    IUnknown* facet;
  } table[] = {
      {&IID_IUnknown, HostInterface::Unknown, unknown_.get()},
      {&IID_IHostMidiOut, HostInterface::MidiOut, midiOut_.get()},
      {&IID_IHostCommands, HostInterface::Commands, commandsFacet_.get()},
      {&IID_IHostKeyboard, HostInterface::Keyboard, keyboardFacet_.get()},
      {&IID_IHostMixer, HostInterface::Mixer, mixerFacet_.get()},
      {&IID_IHostTransport, HostInterface::Transport, transportFacet_.get()},
      {&IID_IHostRefresh, HostInterface::Refresh, refreshFacet_.get()},
  };
  for (const auto& entry : table) {
    if (!SameGuid(iid, *entry.iid)) continue;
    // A hidden interface gives the same answer as an unknown one, so the caller cannot tell them
    // apart.
    if (faults_.Hidden(entry.which)) return E_NOINTERFACE;
    // Called through the facet, so the reference is added to that interface's own share as well.
    entry.facet->AddRef();
    ++queries_[static_cast<size_t>(entry.which)];
    *object = entry.facet;
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG SimHost::AddRef(HostInterface which) {
  ++counts_[static_cast<size_t>(which)];
  return static_cast<ULONG>(++total_);
}

// The total never drops below zero: with one reference left, the first Release returns 0, and a
// second changes no count but overReleases_. Reaching zero destroys nothing here. A share can go
// negative if a reference taken through one interface is given back through another, which shows
// up as 1 on the first and -1 on the second.
ULONG SimHost::Release(HostInterface which) {
  long current = total_.load();
  do {
    if (current <= 0) {
      ++overReleases_;
      return 0;
    }
  } while (!total_.compare_exchange_weak(current, current - 1));
  // On a lost race compare_exchange_weak reloads current and the loop tests it again, so testing
  // and subtracting act as one step. The share is touched only once that has worked.
  --counts_[static_cast<size_t>(which)];
  return static_cast<ULONG>(current - 1);
}

long SimHost::RefCount() const { return total_.load(); }

long SimHost::RefCount(HostInterface which) const {
  // Count is no interface, so it is answered before it is used as an index.
  if (which == HostInterface::Count) return 0;
  return counts_[static_cast<size_t>(which)].load();
}

uint32_t SimHost::OverReleases() const { return overReleases_.load(); }

uint32_t SimHost::QueryCount(HostInterface which) const {
  if (which == HostInterface::Count) return 0;
  return queries_[static_cast<size_t>(which)].load();
}

// Asking for an unknown sender creates its surface and adds it to senders_, even if it has sent
// nothing. The surface lives on the heap, so the reference stays good after the lock is released
// and when the map grows.
VirtualSurface& SimHost::Surface(IUnknown* sender) {
  LockGuard guard(surfacesLock_);
  std::unique_ptr<VirtualSurface>& surface = surfaces_[sender];
  if (!surface) {
    surface = std::make_unique<VirtualSurface>();
    senders_.push_back(sender);
  }
  return *surface;
}

// Only notes the settings; LinkFor builds each link when its sender's first message comes. Links
// already made keep their clock and rate. The clock is borrowed, so it must outlive the host's use
// of it.
void SimHost::UseDinLinks(MonotonicClock& clock, uint32_t bytesPerSecond) {
  LockGuard guard(surfacesLock_);
  linkClock_ = &clock;
  linkBytesPerSecond_ = bytesPerSecond;
}

// Looks up without creating, unlike LinkFor, so it gives null until the sender has sent a message
// with links in use.
DinLink* SimHost::Link(IUnknown* sender) {
  LockGuard guard(surfacesLock_);
  auto found = links_.find(sender);
  return found == links_.end() ? nullptr : found->second.get();
}

DinLink* SimHost::LinkFor(IUnknown* sender) {
  LockGuard guard(surfacesLock_);
  // Without UseDinLinks there is no clock and no link, and messages go to the surface untimed.
  if (!linkClock_) return nullptr;
  std::unique_ptr<DinLink>& link = links_[sender];
  if (!link) link = std::make_unique<DinLink>(*linkClock_, linkBytesPerSecond_);
  return link.get();
}

std::vector<IUnknown*> SimHost::Senders() const {
  LockGuard guard(surfacesLock_);
  return senders_;
}

// Clears the models first and takes surfacesLock_ only for the surfaces. Surfaces, senders and
// links stay, and the links keep their figures.
void SimHost::ClearLogs() {
  mixer_.ClearLogs();
  transport_.ClearLogs();
  commands_.ClearLog();
  keyboard_.ClearLog();
  refresh_.ClearLogs();
  LockGuard guard(surfacesLock_);
  for (auto& entry : surfaces_) entry.second->ClearLogs();
}

// Units are numbered from 1 in the order in which their senders were first seen. Surface adds to
// both containers under the same lock, so at() finds each sender.
std::string SimHost::Render() const {
  LockGuard guard(surfacesLock_);
  std::string text;
  for (size_t i = 0; i < senders_.size(); ++i) {
    text += "unit " + std::to_string(i + 1) + "\n";
    text += surfaces_.at(senders_[i])->Render();
  }
  return text;
}

// Text handed out copies at most length - 1 characters and a NUL and sets *length to the
// characters copied; a null buffer asks only for the length.
HRESULT SimHost::CopyText(const std::string& text, LPSTR buffer, DWORD* length) const {
  if (!length) return E_POINTER;
  // Capped so that a huge text still fits a DWORD instead of wrapping to a small length.
  const DWORD size = static_cast<DWORD>(std::min<size_t>(text.size(), 0xFFFFFFF0u));
  if (!buffer) {
    *length = size;
    return S_OK;
  }
  // *length is both input and output, so the buffer's size has to be read before the result
  // overwrites it.
  const DWORD room = *length;
  // No room even for the NUL: nothing is written and *length stays 0. This also keeps room - 1
  // below from wrapping.
  if (room == 0) return S_OK;
  const NameFault fault = faults_.CurrentNameFault();
  if (fault == NameFault::Unterminated) {
    // With "Bass" and room for 8 the buffer becomes "Bass####", and *length stays 8.
    for (DWORD i = 0; i < room; ++i) buffer[i] = i < size ? text[i] : '#';
    return S_OK;
  }
  // With "Guitar" and room for 5 this copies "Guit" and a NUL and reports 4. Under LengthTooLarge
  // the same call reports 1005; that figure depends on the room alone, so it is too large even for
  // a text that fits.
  const DWORD copied = std::min(size, room - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  *length = fault == NameFault::LengthTooLarge ? room + 1000 : copied;
  return S_OK;
}

const char* HostInterfaceName(HostInterface which) {
  // Indexed by the enum's value, so a new interface needs its name at the matching place.
  static const char* const kNames[] = {"IUnknown",   "IHostMidiOut",   "IHostCommands", "IHostKeyboard",
                                       "IHostMixer", "IHostTransport", "IHostRefresh"};
  const auto index = static_cast<size_t>(which);
  return index < kHostInterfaceCount ? kNames[index] : "?";
}

const char* HostMethodName(HostMethod method) {
  static const char* const kNames[] = {"MidiOutShortMsg",   "MidiOutLongMsg",    "GetCommandCount", "GetCommandInfo",
                                       "DoCommand",         "SendKey",           "KeyboardCommand", "GetStripCount",
                                       "GetStripName",      "GetParamName",      "SetParam",        "GetParam",
                                       "GetParamText",      "TouchParam",        "SetArm",          "GetArm",
                                       "SetTransportState", "GetTransportState", "SetTime",         "GetTime",
                                       "RequestRefresh",    "RequestFullRefresh"};
  // Checks only how many names there are; their order has to be kept in step with HostMethod by
  // hand.
  static_assert(sizeof kNames / sizeof kNames[0] == kHostMethodCount, "a name for every host method");
  const auto index = static_cast<size_t>(method);
  return index < kHostMethodCount ? kNames[index] : "?";
}
