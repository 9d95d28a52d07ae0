/*
 * Loads the control surface module, connects one to four of its units to a simulated host and
 * publishes what they show. Submit puts MIDI messages into a ring, the input thread hands them to
 * the units, and the refresh thread runs the host's clock, pumps the units and publishes a new
 * view when something changed. Web handlers read that view through Current and sleep in
 * WaitForChange. Three locks divide the shared data: inputLock_ covers the ring, wakeLock_ the
 * refresh thread's dirty flag, viewLock_ the published state and the monitor. A session runs once,
 * from Start to Stop.
 */
#include "tools/surface/surface_session.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "sim/sim_refresh.h"
#include "sim/sim_stream.h"
#include "sim/value_text.h"
#include "tools/surface/hardware_layout.h"

namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();
using Clock = std::chrono::steady_clock;

// The input thread takes at most this many messages at a time, so that a long queue does not
// keep the page's view from being published.
constexpr size_t kInputBatch = 256;

// Gets the class factory straight from the module's entry point, so the module need not be
// registered. If either step fails the result is null, which the caller must check.
ComPtr<IControlSurface> Create(GetClassObjectFn getClassObject, const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<IControlSurface> unit;
  if (SUCCEEDED(getClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetAddressOfVoid())))
    factory->CreateInstance(nullptr, IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid());
  return unit;
}

// Null when the unit does not offer the interface; Start and Stop then report E_NOINTERFACE.
ComPtr<IPersistStream> Persist(IControlSurface* unit) {
  ComPtr<IPersistStream> persist;
  unit->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid());
  return persist;
}

void AppendUtf8(std::string* out, char32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // Shifts bind tighter than the bitwise or. 0xE9 gives C0 | 3 and 80 | 29, the bytes C3 A9.
    out->push_back(static_cast<char>(0xC0 | code >> 6));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    // The replacement character 0xFFFD takes this branch and becomes EF BF BD.
    out->push_back(static_cast<char>(0xE0 | code >> 12));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | code >> 18));
    out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The display's units as text for the page: one character per unit, control characters and
// lone surrogate halves as U+FFFD so that every column keeps its place.
std::string DisplayText(const std::u16string& units) {
  std::string text;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // Whole pairs are tested first, so that the branch below meets only halves without a partner.
    // The index is checked before the look at the next unit.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
      // half is used up here, hence the extra step of the index.
      AppendUtf8(&text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || (unit >= 0xD800 && unit < 0xE000)) {
      AppendUtf8(&text, 0xFFFD);
    } else {
      AppendUtf8(&text, unit);
    }
  }
  return text;
}

// The methods that change the host call this first, as the kind comes from a request as a plain
// number.
bool KnownKind(DWORD kind) {
  return kind == StripKind::kTrack || kind == StripKind::kAux || kind == StripKind::kMain || kind == StripKind::kBus;
}

// What the mixer shows of each strip, by kind.
nlohmann::json MixerJson(const SimMixer& mixer) {
  nlohmann::json mixerJson = nlohmann::json::object();
  const struct {
    const char* name;
    DWORD kind;
  } kinds[] = {{"tracks", StripKind::kTrack}, {"buses", StripKind::kBus}, {"mains", StripKind::kMain},
               {"auxes", StripKind::kAux}};
  for (const auto& kind : kinds) {
    nlohmann::json strips = nlohmann::json::array();
    const DWORD count = mixer.StripCount(kind.kind);
    for (DWORD strip = 0; strip < count; ++strip) {
      const float volume = mixer.Param({kind.kind, strip, ParamType::kVolume, 0});
      const float pan = mixer.Param({kind.kind, strip, ParamType::kPan, 0});
      strips.push_back({{"name", Latin1ToUtf8(mixer.StripName(kind.kind, strip))},
                        {"volume", volume},
                        {"volumeText", FormatParamText(ParamType::kVolume, volume)},
                        {"pan", pan},
                        {"panText", FormatParamText(ParamType::kPan, pan)},
                        {"mute", mixer.Param({kind.kind, strip, ParamType::kMute, 0}) > 0.5f},
                        {"solo", mixer.Param({kind.kind, strip, ParamType::kSolo, 0}) > 0.5f},
                        {"arm", mixer.Param({kind.kind, strip, ParamType::kRecordArm, 0}) > 0.5f}});
    }
    mixerJson[kind.name] = std::move(strips);
  }
  return mixerJson;
}

nlohmann::json TransportJson(const SimTransport& transport) {
  const int64_t ticks = transport.PositionTicks();
  const Mbt mbt = SimTransport::ToMbt(ticks);
  char text[48];
  // The tick is padded to three digits, so tick 5 of measure 2, beat 1 reads "2:1:005".
  std::snprintf(text, sizeof text, "%d:%d:%03d", mbt.measure, mbt.beat, mbt.tick);
  const double seconds = static_cast<double>(ticks) / SimTransport::kTicksPerSecond;
  char secondsText[32];
  std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);
  return {{"playing", transport.State(TransportState::kPlaying)},
          {"recording", transport.State(TransportState::kRecording)},
          {"ticks", ticks},
          {"mbt", text},
          {"seconds", secondsText},
          {"samples", ticks * SimTransport::kSampleRate / SimTransport::kTicksPerSecond},
          {"milliseconds", ticks * 1000 / SimTransport::kTicksPerSecond},
          {"frames", ticks * SimTransport::kFramesPerSecond / SimTransport::kTicksPerSecond}};
}

}  // namespace

// The host and the ring are built from options_, not from the moved-from argument, so options_
// must stay declared ahead of them. The ring gets at least one slot because its indexes are taken
// modulo its size.
SurfaceSession::SurfaceSession(SurfaceOptions options)
    : options_(std::move(options)),
      host_(ProjectLayout{options_.tracks, 0, options_.mains, options_.buses}),
      ring_(options_.inputCapacity == 0 ? 1 : options_.inputCapacity) {}

// Stop joins the threads if they still run; destroying a joinable std::thread would end the
// process. After an earlier Stop this only fetches the stored report.
SurfaceSession::~SurfaceSession() {
  std::string ignored;
  Stop(&ignored);
}

bool SurfaceSession::Start(std::string* error) {
  // Only a successful Start sets running_, so a failed one may be tried again, while a stopped
  // session cannot be restarted.
  if (running_ || stopped_) {
    *error = "the session was started before";
    return false;
  }
  if (options_.units < 1 || options_.units > 4) {
    *error = "--units takes 1 to 4";
    return false;
  }
  const std::string path = options_.modulePath.empty() ? ExecutableDirectory() + KX_MODULE_FILE : options_.modulePath;
  module_ = std::make_unique<DynamicLibrary>(path);
  if (!module_->IsLoaded()) {
    *error = "cannot load " + path + ": " + module_->Error();
    return false;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(module_->Symbol("DllGetClassObject"));
  // DllCanUnloadNow is not called until Stop, but checking it here lets Stop call it without a
  // test.
  if (!getClassObject || !module_->Symbol("DllCanUnloadNow")) {
    *error = path + " lacks the COM entry points";
    return false;
  }
  for (int u = 0; u < options_.units; ++u) {
    // The first unit is of another class than the rest. It is also the one whose settings are
    // loaded and saved and whose status text is shown.
    ComPtr<IControlSurface> unit = Create(getClassObject, u == 0 ? CLSID_ControlSurface : CLSID_ControlSurfaceBank);
    if (!unit) {
      *error = "the module created no unit";
      units_.clear();
      return false;
    }
    units_.push_back(std::move(unit));
  }
  // Settings go in before Connect, so the unit meets the host with them in place. Neither a
  // missing file nor a failing Load stops the start; both are only printed.
  if (!options_.settingsFile.empty()) {
    std::ifstream in(options_.settingsFile, std::ios::binary);
    if (in) {
      SimStream stream{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
      ComPtr<IPersistStream> persist = Persist(units_[0].Get());
      const HRESULT hr = persist ? persist->Load(&stream) : E_NOINTERFACE;
      std::printf("restored the settings from %s: Load hr=0x%08X\n", options_.settingsFile.c_str(),
                  static_cast<unsigned>(hr));
    } else {
      std::printf("no settings in %s yet: a new project\n", options_.settingsFile.c_str());
    }
  }
  for (const ComPtr<IControlSurface>& unit : units_) {
    const HRESULT hr = unit->Connect(host_.Unknown(), nullptr);
    if (FAILED(hr)) {
      char text[64];
      std::snprintf(text, sizeof text, "Connect failed: hr=0x%08X", static_cast<unsigned>(hr));
      *error = text;
      for (const ComPtr<IControlSurface>& connected : units_) connected->Disconnect();
      // The units are released while module_ is still loaded, since their code lives in it.
      units_.clear();
      return false;
    }
  }
  // Must precede Publish, because Record measures its times from here. Publish runs once before
  // the threads exist, so a first view is ready when Start returns. From then on units_ stays
  // unchanged until both threads are joined, which is why they read it without a lock.
  started_ = Clock::now();
  running_ = true;
  Publish();
  input_ = std::thread([this] { InputLoop(); });
  refresh_ = std::thread([this] { RefreshLoop(); });
  return true;
}

// The first call does the work and keeps its report and result, which later calls return again.
bool SurfaceSession::Stop(std::string* report) {
  if (stopped_) {
    *report = stopReport_;
    return stopResult_;
  }
  stopped_ = true;
  if (!running_) {
    units_.clear();
    stopResult_ = true;
    return true;
  }
  stopping_ = true;
  {
    // The flag is set without this lock. Taking the lock once makes sure that a thread which has
    // just seen the old flag is really waiting before the notification; otherwise it could miss it
    // and the join would hang.
    std::lock_guard<std::mutex> guard(inputLock_);
  }
  inputReady_.notify_all();
  Wake();
  {
    // The same step for callers of WaitForChange, which would otherwise sleep until their timeout.
    std::lock_guard<std::mutex> guard(viewLock_);
  }
  changed_.notify_all();
  // Both threads must be gone before the units are saved and released below. Messages still in the
  // ring are dropped.
  input_.join();
  refresh_.join();

  bool saved = true;
  char line[160];
  if (!options_.settingsFile.empty()) {
    SimStream stream;
    ComPtr<IPersistStream> persist = Persist(units_[0].Get());
    const HRESULT hr = persist ? persist->Save(&stream, TRUE) : E_NOINTERFACE;
    const std::vector<uint8_t> bytes = stream.Bytes();
    std::ofstream out(options_.settingsFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error that shows up only then still counts in the
    // test of out.
    out.close();
    saved = SUCCEEDED(hr) && static_cast<bool>(out);
    std::snprintf(line, sizeof line, "saved the settings to %s (%zu bytes): Save hr=0x%08X%s\n",
                  options_.settingsFile.c_str(), bytes.size(), static_cast<unsigned>(hr),
                  out ? "" : ", but the file could not be written");
    stopReport_ += line;
  }
  // Order matters: all units disconnect from the host, then they are released, and only then is
  // the module asked whether it can be unloaded, since living objects would make it answer
  // S_FALSE.
  for (const ComPtr<IControlSurface>& unit : units_) unit->Disconnect();
  units_.clear();
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(module_->Symbol("DllCanUnloadNow"));
  const bool unloadable = canUnloadNow() == S_OK;
  std::snprintf(line, sizeof line, "disconnected: host references held by the module %ld, DllCanUnloadNow %s\n",
                host_.RefCount(), unloadable ? "S_OK" : "S_FALSE");
  stopReport_ += line;
  // A clean result needs the settings saved, if there is a file for them, and no object or host
  // reference left in the module.
  stopResult_ = saved && unloadable && host_.RefCount() == 0;
  *report = stopReport_;
  return stopResult_;
}

// Takes all messages or none, so a request is never queued in part.
Submitted SurfaceSession::Submit(int unit, const std::vector<DWORD>& messages) {
  if (unit < 0 || unit >= UnitCount()) return Submitted::NoSuchUnit;
  {
    std::lock_guard<std::mutex> guard(inputLock_);
    if (stopping_ || messages.size() > ring_.size() - count_) return Submitted::Full;
    for (DWORD message : messages) {
      // With 8 slots, head 6 and 3 waiting, slots 6, 7 and 0 are in use and the next message goes
      // to (6 + 3) % 8 = 1.
      ring_[(head_ + count_) % ring_.size()] = {unit, message};
      ++count_;
    }
  }
  inputReady_.notify_one();
  return Submitted::Queued;
}

// While held, Submit still accepts messages until the ring is full; the release wakes the input
// thread to deliver them. A batch already taken out is not held back.
void SurfaceSession::HoldInput(bool held) {
  {
    std::lock_guard<std::mutex> guard(inputLock_);
    held_ = held;
  }
  inputReady_.notify_one();
}

void SurfaceSession::InputLoop() {
  Input batch[kInputBatch];
  for (;;) {
    size_t taken = 0;
    {
      std::unique_lock<std::mutex> lock(inputLock_);
      // Stopping ends the wait even while input is held, so Stop never depends on a release.
      inputReady_.wait(lock, [this] { return stopping_.load() || (!held_ && count_ > 0); });
      if (stopping_) return;
      while (taken < kInputBatch && count_ > 0) {
        // Messages are copied out under the lock and delivered after it is released, so Submit
        // does not wait for a unit to handle its input.
        batch[taken++] = ring_[head_];
        head_ = (head_ + 1) % ring_.size();
        --count_;
      }
    }
    for (size_t i = 0; i < taken; ++i) {
      VirtualSurface::Message message;
      message.shortMessage = batch[i].message;
      // Recorded before delivery, so that in the monitor a message comes ahead of the output it
      // causes.
      Record(batch[i].unit, true, std::move(message));
      units_[static_cast<size_t>(batch[i].unit)]->MidiInShortMsg(batch[i].message);
    }
    Wake();
  }
}

// Several calls before the refresh thread looks merge into one publication. The flag is set under
// the lock so that a wake-up cannot fall between the thread's test and its sleep.
void SurfaceSession::Wake() {
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    dirty_ = true;
  }
  wake_.notify_one();
}

void SurfaceSession::RefreshLoop() {
  RefreshPump pump(host_);
  std::vector<IControlSurface*> units;
  for (const ComPtr<IControlSurface>& unit : units_) units.push_back(unit.Get());
  Clock::time_point next = Clock::now();
  int64_t ticksGiven = 0;
  while (!stopping_) {
    {
      std::unique_lock<std::mutex> lock(wakeLock_);
      // Returns when the next refresh is due or earlier on a Wake. An early return publishes
      // without moving the clock or pumping the units, so input does not speed up the refresh
      // rate.
      wake_.wait_until(lock, next, [this] { return stopping_.load() || dirty_; });
      dirty_ = false;
    }
    if (stopping_) return;
    const Clock::time_point now = Clock::now();
    if (now >= next) {
      // The host's clock: the position runs at the tempo while playing.
      const int64_t ticks =
          std::chrono::duration_cast<std::chrono::microseconds>(now - started_).count() *
          SimTransport::kTicksPerSecond / 1000000;
      // Works from the total since the start and passes on only the difference, so the rounding of
      // single steps does not add up.
      host_.Transport().Run(ticks - ticksGiven);
      ticksGiven = ticks;
      pump.Step(units);
      next += options_.refreshPeriod;
      // Adding the period keeps a steady beat; after a long delay the missed refreshes are
      // dropped. With a period of 75 ms, a refresh due at 0 but run at 200 would be due next at
      // 75, so it is moved to 275.
      if (next < now) next = now + options_.refreshPeriod;
    }
    Publish();
  }
}

// Called from the input and the refresh thread. Number and place in the list are given under one
// lock, so the list stays in ascending order, as Current requires.
void SurfaceSession::Record(int unit, bool in, VirtualSurface::Message message) {
  std::lock_guard<std::mutex> guard(viewLock_);
  MonitorEntry entry;
  entry.seq = ++monitorSeq_;
  entry.unit = unit;
  entry.in = in;
  entry.message = std::move(message);
  entry.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
  monitor_.push_back(std::move(entry));
  while (monitor_.size() > kMonitorLength) monitor_.pop_front();
}

// Record takes viewLock_ itself, so the traffic is collected before the lock is taken here. The
// state is also built outside it, which keeps readers from waiting for that work.
void SurfaceSession::Publish() {
  bool sent = false;
  for (size_t u = 0; u < units_.size(); ++u) {
    for (VirtualSurface::Message& message : host_.Surface(units_[u].Get()).TakeTraffic()) {
      Record(static_cast<int>(u), false, std::move(message));
      sent = true;
    }
  }
  std::string state = BuildState();
  std::lock_guard<std::mutex> guard(viewLock_);
  // An unchanged state keeps its number, so event streams do not send it again. A changed one gets
  // a new string; readers that hold the old one keep it alive through their shared pointer.
  if (!state_ || *state_ != state) {
    state_ = std::make_shared<const std::string>(std::move(state));
    ++stateSeq_;
    sent = true;
  }
  if (sent) changed_.notify_all();
}

std::string SurfaceSession::BuildState() {
  nlohmann::json units = nlohmann::json::array();
  for (size_t u = 0; u < units_.size(); ++u) {
    const VirtualSurface& surface = host_.Surface(units_[u].Get());
    nlohmann::json faders = nlohmann::json::array();
    for (int cell = 0; cell < 8; ++cell) faders.push_back(surface.Fader(cell));
    nlohmann::json leds = nlohmann::json::object();
    for (const auto& [address, value] : surface.Leds()) leds[LedKey(address)] = value;
    units.push_back({{"main", u == 0},
                     {"upper", DisplayText(surface.LineUnits(VirtualSurface::kUpper))},
                     {"lower", DisplayText(surface.LineUnits(VirtualSurface::kLower))},
                     {"faders", std::move(faders)},
                     {"master", surface.MasterFader()},
                     {"leds", std::move(leds)}});
  }
  char status[128] = {};
  DWORD length = sizeof status;
  units_[0]->GetStatusText(status, &length);
  // Forces an end to the text even if the unit filled the whole buffer.
  status[sizeof status - 1] = '\0';
  nlohmann::json state = {{"units", std::move(units)},
                          {"status", Latin1ToUtf8(status)},
                          {"mixer", MixerJson(host_.Mixer())},
                          {"transport", TransportJson(host_.Transport())}};
  return state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

SurfaceSession::View SurfaceSession::Current(uint64_t afterMonitorSeq, size_t backlog) const {
  View view;
  std::lock_guard<std::mutex> guard(viewLock_);
  view.stateSeq = stateSeq_;
  view.state = state_;
  view.monitorSeq = monitorSeq_;
  // Walks back from the newest entry until one is already known or the backlog is reached. With
  // entries 5 to 9, after 6 and a backlog of 2, it returns 8 and 9. The reported monitorSeq is the
  // newest in any case, so a caller that continues from it does not get 7 later.
  size_t first = monitor_.size();
  while (first > 0 && monitor_[first - 1].seq > afterMonitorSeq && monitor_.size() - first < backlog) --first;
  view.monitor.assign(monitor_.begin() + static_cast<std::ptrdiff_t>(first), monitor_.end());
  return view;
}

// The caller passes the numbers of its last view. A change made since then differs already, so the
// call returns at once and nothing is missed. A timeout or a stop gives false.
bool SurfaceSession::WaitForChange(uint64_t stateSeq, uint64_t monitorSeq, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(viewLock_);
  return changed_.wait_for(lock, timeout, [&] {
    return stopping_.load() || stateSeq_ != stateSeq || monitorSeq_ != monitorSeq;
  }) && !stopping_.load();
}

bool SurfaceSession::RenameStrip(DWORD kind, DWORD strip, const std::string& latin1Name) {
  // The name is Latin-1, so its size in bytes is its length in characters.
  if (!KnownKind(kind) || !host_.Mixer().HasStrip(kind, strip) || latin1Name.size() > kMaxNameLength) return false;
  host_.Mixer().SetStripName(kind, strip, latin1Name);
  Wake();
  return true;
}

bool SurfaceSession::AddStrip(DWORD kind) {
  if (!KnownKind(kind)) return false;
  const DWORD count = host_.Mixer().StripCount(kind);
  if (count >= kMaxStripsPerKind) return false;
  // Strips are numbered from 0, so the new one gets the old count as its number.
  host_.Mixer().SetStripCount(kind, count + 1);
  Wake();
  return true;
}

bool SurfaceSession::SetHostParam(DWORD kind, DWORD strip, DWORD type, float value) {
  const bool known = type == ParamType::kVolume || type == ParamType::kPan || type == ParamType::kMute ||
                     type == ParamType::kSolo || type == ParamType::kRecordArm;
  // Written as a negated range so that NaN, for which every comparison is false, is refused as
  // well.
  if (!KnownKind(kind) || !host_.Mixer().HasStrip(kind, strip) || !known || !(value >= 0.0f && value <= 1.0f))
    return false;
  host_.Mixer().SetParamValue({kind, strip, type, 0}, value);
  Wake();
  return true;
}
