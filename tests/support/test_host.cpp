/*
 * Plays the host for the units under test and counts the calls it gets. A host answers from a
 * fixed HostProject or, when it was given a FuzzInput, from the fuzzer's bytes; the interface
 * methods count themselves first and then take one of these two ways. The fuzz input and the list
 * of requested refresh cookies are guarded by answerLock_, and the Fuzz helpers expect their
 * caller to hold it. Counts are kept in blocks that threads claim for themselves, and Sum adds the
 * blocks up.
 */
#include "test_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "host/host_numbers.h"

namespace {

// Starts at 1 because 0 marks an empty cache in ThisThreadsBlock.
std::atomic<uint64_t> nextHostId{1};

// What the module hands the host must be readable whole: touching each byte lets the address
// sanitizer catch a length that overstates the buffer.
uint32_t Touch(const BYTE* bytes, DWORD length) {
  uint32_t sum = 0;
  for (DWORD i = 0; i < length; ++i) sum += bytes[i];
  return sum;
}

// The types that GetParam answers with the project's nestedCount instead of its general value.
bool IsCount(DWORD type) {
  return type == ParamType::kEffectCount || type == ParamType::kEffectParamCount || type == ParamType::kEqItemCount ||
         type == ParamType::kEqParamCount;
}

}  // namespace

// With `values` off, parameters, flags and times answer the project's `missing` result. A fuzzed
// host is built on this project too, but its answers come from the input before the project is
// looked at.
HostProject HostProject::Empty() {
  HostProject project;
  project.values = false;
  return project;
}

// Eight strips of whatever kind is asked for, and a value that follows the last SetParam.
HostProject HostProject::Flat() {
  HostProject project;
  project.tracks = project.mains = project.buses = project.otherStrips = 8;
  project.value = 0.5f;
  project.keepsSetValue = true;
  project.missing = E_NOTIMPL;
  return project;
}

HostProject HostProject::Full() {
  HostProject project;
  project.tracks = 24;
  project.mains = 2;
  project.buses = 4;
  project.commands = 300;
  project.stripName = "Strip";
  project.paramName = "Param";
  project.paramNamesNumbered = true;
  project.eqPlugins = true;
  project.valueText = "Value 1";
  project.value = 0.5f;
  project.nestedCount = 64.0f;
  return project;
}

HostProject HostProject::Large() {
  HostProject project;
  project.tracks = 128;
  project.mains = 2;
  project.buses = 8;
  project.stripName = "Track";
  project.paramName = "Param";
  project.valueText = "0.0";
  return project;
}

const char* CountedCallName(CountedCall call) {
  // The names must stand in the order of the CountedCall enumerators. The assertion below notices
  // a missing name, but not two that changed places.
  static const char* const names[] = {
      "AddRef",       "Release",        "GetStripCount", "GetStripName", "GetParamName",   "SetParam",
      "GetParam",     "GetParamText",   "TouchParam",    "SetArm",       "GetArm",         "GetTransportState",
      "GetTime",      "OtherTransport", "Commands",      "Keyboard",     "RequestRefresh", "RequestFullRefresh",
      "MidiOutShort", "MidiOutLong",
  };
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(CountedCall::kCount), "one name per call");
  return names[static_cast<int>(call)];
}

// `refused` is a bit mask over the entries of QueryInterface. `answers` is kept as a pointer, not
// a copy, so the input must outlive the host; null selects the fixed answers.
TestHost::TestHost(const HostProject& project, FuzzInput* answers, uint8_t refused)
    : project_(project),
      answers_(answers),
      refused_(refused),
      id_(nextHostId.fetch_add(1)),
      value_(project.value),
      trackZeroVolume_(project.value) {
  // Room for every cookie a fixed host keeps, so that a request never allocates.
  cookies_.reserve(kKeptCookies);
}

TestHost::TestHost(const HostProject& project, uint8_t refused) : TestHost(project, nullptr, refused) {}
TestHost::TestHost(FuzzInput& answers, uint8_t refused) : TestHost(HostProject::Empty(), &answers, refused) {}
TestHost::~TestHost() = default;

// Reference counting and MIDI output are left out, so the total covers just the calls that ask the
// host for something or tell it something.
uint64_t TestHost::HostCalls() const {
  uint64_t total = 0;
  for (int i = 0; i < static_cast<int>(CountedCall::kCount); ++i) {
    const auto call = static_cast<CountedCall>(i);
    if (call != CountedCall::AddRef && call != CountedCall::Release && call != CountedCall::MidiOutShort &&
        call != CountedCall::MidiOutLong)
      total += Count(call);
  }
  return total;
}

long TestHost::References() const {
  // Both counts are made signed before subtracting, so 3 AddRef and 4 Release calls give -1 and
  // not a huge number.
  return static_cast<long>(Count(CountedCall::AddRef)) - static_cast<long>(Count(CountedCall::Release));
}

std::vector<DWORD> TestHost::Requested() {
  std::lock_guard<std::mutex> guard(answerLock_);
  return cookies_;
}

// Moves the oldest cookies into the caller's array, at most `capacity` of them, and keeps the rest
// in order. With 5 kept and room for 3, it returns 3 and leaves 2.
size_t TestHost::TakeCookies(DWORD* out, size_t capacity) {
  std::lock_guard<std::mutex> guard(answerLock_);
  const size_t taken = std::min(cookies_.size(), capacity);
  std::copy_n(cookies_.begin(), taken, out);
  cookies_.erase(cookies_.begin(), cookies_.begin() + static_cast<std::ptrdiff_t>(taken));
  return taken;
}

// Takes the whole list under the lock, so a cookie requested at the same moment lands in this
// batch or in the next, never in both.
std::vector<DWORD> TestHost::TakeRequestedCookies() {
  std::lock_guard<std::mutex> guard(answerLock_);
  std::vector<DWORD> taken;
  taken.swap(cookies_);
  return taken;
}

uint8_t TestHost::Decide() {
  std::lock_guard<std::mutex> guard(answerLock_);
  return answers_ ? answers_->Byte() : 0;
}

// A fixed host has no input and counts as exhausted from the start.
bool TestHost::Exhausted() {
  std::lock_guard<std::mutex> guard(answerLock_);
  return !answers_ || answers_->Empty();
}

HRESULT TestHost::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  struct Entry {
    const IID* iid;
    IUnknown* facet;
  };
  // The order is part of the meaning of `refused_`: bit i hides entry i. The value 5, bits 0 and
  // 2, refuses MIDI output and the keyboard and leaves the other four.
  const Entry entries[] = {
      {&IID_IHostMidiOut, static_cast<IHostMidiOut*>(this)},
      {&IID_IHostCommands, static_cast<IHostCommands*>(this)},
      {&IID_IHostKeyboard, static_cast<IHostKeyboard*>(this)},
      {&IID_IHostMixer, static_cast<IHostMixer*>(this)},
      {&IID_IHostTransport, static_cast<IHostTransport*>(this)},
      {&IID_IHostRefresh, static_cast<IHostRefresh*>(this)},
  };
  IUnknown* found = nullptr;
  // IUnknown is answered before the mask is looked at, so it cannot be refused.
  if (SameGuid(iid, IID_IUnknown)) {
    found = Unknown();
  } else {
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i)
      if (SameGuid(iid, *entries[i].iid) && !(refused_ & (1u << i))) found = entries[i].facet;
  }
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  *object = found;
  return S_OK;
}

// ---- Fixed answers, or the fuzzer's -------------------------------------------------------

// A call that only reports: S_OK, or the fuzz input's result.
HRESULT TestHost::Acknowledged() {
  // Takes answerLock_ itself, so a caller must not hold it already: the mutex is not recursive.
  if (!answers_) return S_OK;
  std::lock_guard<std::mutex> guard(answerLock_);
  return FuzzResult();
}

// A flag the project holds as FALSE, or the fuzz input's flag and result.
HRESULT TestHost::AnswerFlag(BOOL* flag) {
  // The flag is drawn before the result and written even when the result is a failure, so a unit
  // also meets failed calls that changed its variable. A null pointer draws no bytes for the flag.
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    if (flag) *flag = FuzzFlag();
    return FuzzResult();
  }
  if (!project_.values) return project_.missing;
  if (!flag) return E_POINTER;
  *flag = FALSE;
  return S_OK;
}

HRESULT TestHost::MidiOutShortMsg(IUnknown*, DWORD) {
  Counted(CountedCall::MidiOutShort, 3);
  return Acknowledged();
}

HRESULT TestHost::MidiOutLongMsg(IUnknown*, DWORD length, const BYTE* bytes) {
  Counted(CountedCall::MidiOutLong, length);
  if (!answers_) return S_OK;
  // A null pointer is accepted with length 0 only. Aborting makes the fuzzer record the input as a
  // crash.
  if (!bytes && length != 0) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, "bytes || length == 0");
    std::abort();
  }
  if (bytes) Touch(bytes, length);
  std::lock_guard<std::mutex> guard(answerLock_);
  return FuzzResult();
}

HRESULT TestHost::GetCommandCount(DWORD* count) {
  Counted(CountedCall::Commands);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    if (count) *count = FuzzCount();
    return FuzzResult();
  }
  if (!count) return E_POINTER;
  *count = project_.commands;
  return S_OK;
}

HRESULT TestHost::GetCommandInfo(DWORD index, DWORD* commandId, LPSTR name, DWORD* length) {
  Counted(CountedCall::Commands);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    // An odd byte picks a small id from 0 to 255, an even one any 32-bit id.
    if (commandId) *commandId = answers_->Bool() ? answers_->Byte() : answers_->U32();
    return FuzzName(name, length);
  }
  if (index >= project_.commands || !commandId) return E_INVALIDARG;
  *commandId = index;
  return Text(name, length, "Command", true, index);
}

HRESULT TestHost::DoCommand(DWORD) {
  Counted(CountedCall::Commands);
  return Acknowledged();
}

HRESULT TestHost::SendKey(DWORD, DWORD) {
  Counted(CountedCall::Keyboard);
  return Acknowledged();
}

HRESULT TestHost::KeyboardCommand(DWORD) {
  Counted(CountedCall::Keyboard);
  return Acknowledged();
}

HRESULT TestHost::GetStripCount(DWORD kind, DWORD* count) {
  Counted(CountedCall::GetStripCount);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    if (count) *count = FuzzCount();
    return FuzzResult();
  }
  if (!count) return E_POINTER;
  *count = kind == StripKind::kTrack  ? project_.tracks
           : kind == StripKind::kMain ? project_.mains
           : kind == StripKind::kBus  ? project_.buses
                                      : project_.otherStrips;
  return S_OK;
}

HRESULT TestHost::GetStripName(DWORD kind, DWORD strip, LPSTR name, DWORD* length) {
  Counted(CountedCall::GetStripName);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    return FuzzName(name, length);
  }
  if (!project_.stripName) return project_.missing;
  // Only track 0 can be renamed, and the number is still added, so it then reads "Lead 1".
  const bool renamed = kind == StripKind::kTrack && strip == 0 && renamed_.load(std::memory_order_relaxed);
  return Text(name, length, renamed ? "Lead" : project_.stripName, true, strip);
}

HRESULT TestHost::GetParamName(DWORD, DWORD, DWORD type, DWORD number, LPSTR name, DWORD* length) {
  Counted(CountedCall::GetParamName);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    return FuzzName(name, length);
  }
  if (!project_.paramName) return project_.missing;
  if (project_.eqPlugins && type == ParamType::kEffectName && number < 2)
    return Text(name, length, number == 0 ? "Equalizer" : "FxEq", true, number);
  return Text(name, length, project_.paramName, project_.paramNamesNumbered, number);
}

HRESULT TestHost::SetParam(DWORD, DWORD, DWORD, DWORD, float value, DWORD) {
  Counted(CountedCall::SetParam);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    return FuzzResult();
  }
  // Whatever strip and parameter were set, both stored values take the new one. Without
  // keepsSetValue the call succeeds and the value is dropped.
  if (project_.keepsSetValue) {
    value_.store(value, std::memory_order_relaxed);
    trackZeroVolume_.store(value, std::memory_order_relaxed);
  }
  return S_OK;
}

HRESULT TestHost::GetParam(DWORD kind, DWORD strip, DWORD type, DWORD, float* value) {
  Counted(CountedCall::GetParam);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    if (value) {
      // A pick below 192, three quarters of the byte values, gives a value from 0 to 1; the rest
      // give any bit pattern, NaN included.
      const uint8_t pick = answers_->Byte();
      *value = pick < 192 ? answers_->Byte() / 255.0f : answers_->Float();
    }
    return FuzzResult();
  }
  if (!project_.values) return project_.missing;
  if (!value) return E_POINTER;
  // The special types come before the general value: a track kind is always 0, and a count must
  // not come out as a fader value. The volume of track 0 is held apart from the other parameters.
  if (type == ParamType::kTrackKind)
    *value = 0.0f;
  else if (IsCount(type))
    *value = project_.nestedCount;
  else if (kind == StripKind::kTrack && strip == 0 && type == ParamType::kVolume)
    *value = trackZeroVolume_.load(std::memory_order_relaxed);
  else
    *value = value_.load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT TestHost::GetParamText(DWORD, DWORD, DWORD, DWORD, float, LPSTR text, DWORD* length) {
  Counted(CountedCall::GetParamText);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    return FuzzName(text, length);
  }
  if (!project_.valueText) return project_.missing;
  return Text(text, length, project_.valueText, false, 0);
}

HRESULT TestHost::TouchParam(DWORD, DWORD, DWORD, DWORD, BOOL) {
  Counted(CountedCall::TouchParam);
  return Acknowledged();
}

HRESULT TestHost::SetArm(DWORD, DWORD, DWORD, DWORD, BOOL) {
  Counted(CountedCall::SetArm);
  return Acknowledged();
}

HRESULT TestHost::GetArm(DWORD, DWORD, DWORD, DWORD, BOOL* flag) {
  Counted(CountedCall::GetArm);
  return AnswerFlag(flag);
}

HRESULT TestHost::SetTransportState(DWORD, BOOL) {
  Counted(CountedCall::OtherTransport);
  return Acknowledged();
}

HRESULT TestHost::GetTransportState(DWORD, BOOL* flag) {
  Counted(CountedCall::GetTransportState);
  return AnswerFlag(flag);
}

HRESULT TestHost::SetTime(DWORD, HostTimeRecord*) {
  Counted(CountedCall::OtherTransport);
  return Acknowledged();
}

HRESULT TestHost::GetTime(DWORD, HostTimeRecord* time) {
  Counted(CountedCall::GetTime);
  if (answers_) {
    std::lock_guard<std::mutex> guard(answerLock_);
    if (time) {
      // Sometimes in another format than the one asked for, as a host that ignores it would.
      if (answers_->Byte() >= 224) time->format = answers_->U32();
      for (BYTE& b : time->position) b = answers_->Byte();
    }
    return FuzzResult();
  }
  if (!project_.values) return project_.missing;
  if (!time) return E_POINTER;
  // The format field stays as the caller set it.
  std::memset(time->position, 0, sizeof time->position);
  return S_OK;
}

HRESULT TestHost::RequestRefresh(DWORD cookie) {
  Counted(CountedCall::RequestRefresh);
  // One lock covers both the cookie list and the fuzz input. A fuzzed host keeps each cookie. A
  // fixed one stops at kKeptCookies, which keeps the list within its reserved room, and gives
  // requestResult_ whether or not the cookie was kept.
  std::lock_guard<std::mutex> guard(answerLock_);
  if (answers_) {
    cookies_.push_back(cookie);
    return FuzzResult();
  }
  if (cookies_.size() < kKeptCookies) cookies_.push_back(cookie);
  return requestResult_.load(std::memory_order_relaxed);
}

HRESULT TestHost::RequestFullRefresh(DWORD) {
  Counted(CountedCall::RequestFullRefresh);
  return Acknowledged();
}

// `length` is the buffer's size on entry and the text's length, without terminator, on return.
// Strip 127 named "Track" gives "Track 128" and 9; in a buffer of 8 it is cut to "Track 1" and 7.
HRESULT TestHost::Text(LPSTR buffer, DWORD* length, const char* word, bool numbered, DWORD number) {
  if (!buffer || !length || *length == 0) return E_POINTER;
  if (numbered)
    std::snprintf(buffer, *length, "%s %u", word, static_cast<unsigned>(number + 1));
  else
    std::snprintf(buffer, *length, "%s", word);
  *length = static_cast<DWORD>(std::strlen(buffer));
  return S_OK;
}

// The caller holds answerLock_. Picks below 200 succeed, which includes the zeros read past the
// end of the input, so an exhausted host goes on answering S_OK. Pick 200 gives 200 % 6 = 2,
// E_UNEXPECTED.
HRESULT TestHost::FuzzResult() {
  const uint8_t pick = answers_->Byte();
  if (pick < 200) return S_OK;
  constexpr HRESULT kOthers[] = {S_FALSE, E_FAIL, E_UNEXPECTED, E_INVALIDARG, E_POINTER, E_OUTOFMEMORY};
  return kOthers[pick % (sizeof kOthers / sizeof kOthers[0])];
}

DWORD TestHost::FuzzCount() {
  const uint8_t pick = answers_->Byte();
  // Mostly believable counts from 0 to 39: pick 100 gives 20. Picks 224 to 239 give the largest
  // DWORD, and higher ones any value at all.
  if (pick < 224) return pick % 40;
  if (pick < 240) return 0xFFFFFFFF;
  return answers_->U32();
}

// The even branch may give a BOOL other than 0 and 1, so code that compares with TRUE is put to
// the test as well.
BOOL TestHost::FuzzFlag() { return static_cast<BOOL>(answers_->Bool() ? answers_->Byte() & 1 : answers_->U32()); }

HRESULT TestHost::FuzzName(LPSTR name, DWORD* length) {
  const HRESULT result = FuzzResult();
  if (!length) return result;
  // The buffer's size is saved here because the switch below overwrites `*length`.
  const DWORD size = *length;
  // Bit 0 fills the whole buffer, bit 1 asks for high bytes, and the top three bits choose the
  // reported length. Shape 0x43 with a buffer of 32 writes 32 high bytes, no terminator, and
  // reports 33.
  const uint8_t shape = answers_->Byte();
  // The sum is done in 64 bits, so a size of 0xFFFFFFFF does not wrap to a modulus of zero. With
  // size 8, byte 17 gives 17 % 9 = 8: a full buffer without a terminator, although bit 0 is clear.
  if (name && size > 0) {
    // Terminated or not, short or filling the buffer, printable or high bytes; never past it.
    const DWORD fill = shape & 1 ? size : static_cast<DWORD>(answers_->Byte() % (uint64_t{size} + 1));
    for (DWORD i = 0; i < fill; ++i) {
      const uint8_t c = answers_->Byte();
      // Neither branch yields a zero byte, so the text cannot end before `fill`.
      name[i] = static_cast<char>(shape & 2 ? c | 0x80 : (c == 0 ? 'x' : c));
    }
    if (!(shape & 1) && fill < size) name[fill] = '\0';
  }
  // The length the host reports may be the text's, the buffer's, zero or anything.
  switch (shape >> 5) {
    case 0:
      *length = 0;
      break;
    case 1:
      *length = answers_->U32();
      break;
    case 2:
      *length = size + 1;
      break;
    // Shapes from 96 up leave the buffer's size standing as the reported length.
    default:
      break;
  }
  return result;
}

// ---- Counting --------------------------------------------------------------------------------

TestHost::Block* TestHost::ThisThreadsBlock() {
  // The last host this thread counted for; hosts get ids never reused, unlike addresses.
  thread_local uint64_t cachedHost = 0;
  // Null is a cached answer too: it means that all blocks of this host were already taken when the
  // thread asked.
  thread_local Block* cachedBlock = nullptr;
  if (cachedHost == id_) return cachedBlock;
  const std::thread::id self = std::this_thread::get_id();
  Block* found = nullptr;
  // The counter goes on rising past kBlocks when more threads come, so it is capped before it
  // bounds the scan.
  const int taken = std::min(blocksTaken_.load(std::memory_order_acquire), kBlocks);
  // Finds the block again for a thread that counted for another host in between. A new thread that
  // gets a finished thread's id goes on in that block, which leaves the sums right.
  for (int i = 0; i < taken && !found; ++i)
    if (owners_[i].load(std::memory_order_acquire) == self) found = &blocks_[i];
  if (!found) {
    // fetch_add hands each caller a different index, so two threads never claim the same block.
    const int mine = blocksTaken_.fetch_add(1, std::memory_order_acq_rel);
    if (mine < kBlocks) {
      owners_[mine].store(self, std::memory_order_release);
      found = &blocks_[mine];
    }
  }
  cachedHost = id_;
  cachedBlock = found;
  return found;
}

// Adds the shared overflow slot to the slot of each block. The loads are relaxed, so the total is
// exact only once the counting threads have finished and been joined.
uint64_t TestHost::Sum(int slot) const {
  uint64_t total = overflow_.slots[slot].load(std::memory_order_relaxed);
  for (const Block& block : blocks_) total += block.slots[slot].load(std::memory_order_relaxed);
  return total;
}
