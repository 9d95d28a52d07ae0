/*
 * Plays a host whose answers are drawn in call order from one stream of fuzzer bytes, which Decide
 * shares. Methods that read the stream take lock_ first and then call Result, Count or Name, which
 * don't lock, because the mutex is not recursive. Adding, removing or reordering a read shifts the
 * meaning of each byte after it, so a saved input would replay differently.
 */
#include "fuzz/fuzz_host.h"

#include <cstring>

#include "fuzz/fuzz_module.h"

namespace {

// What the module hands the host must be readable whole: touching each byte lets the address
// sanitizer catch a length that overstates the buffer.
uint32_t Touch(const BYTE* bytes, DWORD length) {
  uint32_t sum = 0;
  for (DWORD i = 0; i < length; ++i) sum += bytes[i];
  return sum;
}

}  // namespace

uint8_t FuzzHost::Decide() {
  std::lock_guard<std::mutex> guard(lock_);
  return answers_.Byte();
}

bool FuzzHost::Exhausted() {
  std::lock_guard<std::mutex> guard(lock_);
  return answers_.Empty();
}

std::vector<DWORD> FuzzHost::TakeRequestedCookies() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<DWORD> taken;
  // The swap leaves cookies_ empty under the lock, so a request from another thread lands either
  // in this batch or in the next.
  taken.swap(cookies_);
  return taken;
}

HRESULT FuzzHost::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  struct Entry {
    const IID* iid;
    void* facet;
  };
  // The position here is the bit in refused_: 0x05 hides IHostMidiOut and IHostKeyboard. Each cast
  // picks that base's own subobject, which must happen before the pointer becomes void*.
  const Entry entries[] = {
      {&IID_IHostMidiOut, static_cast<IHostMidiOut*>(this)},
      {&IID_IHostCommands, static_cast<IHostCommands*>(this)},
      {&IID_IHostKeyboard, static_cast<IHostKeyboard*>(this)},
      {&IID_IHostMixer, static_cast<IHostMixer*>(this)},
      {&IID_IHostTransport, static_cast<IHostTransport*>(this)},
      {&IID_IHostRefresh, static_cast<IHostRefresh*>(this)},
  };
  // IUnknown can't be refused, and it yields the same pointer each time, as COM identity requires.
  if (SameGuid(iid, IID_IUnknown)) {
    *object = Unknown();
  } else {
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
      if (SameGuid(iid, *entries[i].iid) && !(refused_ & (1u << i))) *object = entries[i].facet;
    }
  }
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT FuzzHost::Result() {
  // 200 of 256 values succeed so that runs get past the first call. The rest spread over the
  // table: 200 % 6 = 2 gives E_UNEXPECTED, 204 % 6 = 0 gives S_FALSE, which still passes
  // SUCCEEDED.
  const uint8_t pick = answers_.Byte();
  if (pick < 200) return S_OK;
  constexpr HRESULT kOthers[] = {S_FALSE, E_FAIL, E_UNEXPECTED, E_INVALIDARG, E_POINTER, E_OUTOFMEMORY};
  return kOthers[pick % (sizeof kOthers / sizeof kOthers[0])];
}

DWORD FuzzHost::Count() {
  // Mostly 0 to 39, to keep the caller's loops short: a pick of 100 gives 20. Picks 224 to 239
  // give the largest DWORD, and 240 up any value.
  const uint8_t pick = answers_.Byte();
  if (pick < 224) return pick % 40;
  if (pick < 240) return 0xFFFFFFFF;
  return answers_.U32();
}

HRESULT FuzzHost::Name(LPSTR name, DWORD* length) {
  // Drawn before the text and independent of it, so a failure may still come with a written buffer
  // and a changed length.
  const HRESULT result = Result();
  if (!length) return result;
  const DWORD size = *length;
  const uint8_t shape = answers_.Byte();
  // Bit 0 of shape fills the whole buffer without a terminator; otherwise the fill is 0 to size,
  // at most 255. The 64-bit sum keeps size + 1 from wrapping to a zero divisor at 0xFFFFFFFF.
  if (name && size > 0) {
    // Terminated or not, short or filling the buffer, printable or high bytes; never past it.
    const DWORD fill = shape & 1 ? size : static_cast<DWORD>(answers_.Byte() % (uint64_t{size} + 1));
    for (DWORD i = 0; i < fill; ++i) {
      const uint8_t c = answers_.Byte();
      // Neither branch yields a zero byte, so the text can't end before fill.
      name[i] = static_cast<char>(shape & 2 ? c | 0x80 : (c == 0 ? 'x' : c));
    }
    // A fill equal to size leaves no room, so the text stays unterminated even with bit 0 clear.
    if (!(shape & 1) && fill < size) name[fill] = '\0';
  }
  // The length the host reports may be the text's, the buffer's, zero or anything.
  switch (shape >> 5) {
    // The top three bits choose: shapes 0 to 31 land here, 32 to 63 in the next case, 64 to 95 in
    // the one after, and the rest leave the buffer size as the reported length.
    case 0:
      *length = 0;
      break;
    case 1:
      *length = answers_.U32();
      break;
    case 2:
      *length = size + 1;
      break;
    default:
      break;
  }
  return result;
}

HRESULT FuzzHost::MidiOutShortMsg(IUnknown*, DWORD) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::MidiOutLongMsg(IUnknown*, DWORD length, const BYTE* bytes) {
  FUZZ_CHECK(bytes || length == 0);
  // Reads no answers, so it runs before the lock is taken.
  if (bytes) Touch(bytes, length);
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::GetCommandCount(DWORD* count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count) *count = Count();
  return Result();
}

HRESULT FuzzHost::GetCommandInfo(DWORD, DWORD* commandId, LPSTR name, DWORD* length) {
  std::lock_guard<std::mutex> guard(lock_);
  // Either a small id or any 32-bit one. A null pointer draws nothing from the stream.
  if (commandId) *commandId = answers_.Bool() ? answers_.Byte() : answers_.U32();
  return Name(name, length);
}

HRESULT FuzzHost::DoCommand(DWORD) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::SendKey(DWORD, DWORD) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::KeyboardCommand(DWORD) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::GetStripCount(DWORD, DWORD* count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count) *count = Count();
  return Result();
}

HRESULT FuzzHost::GetStripName(DWORD, DWORD, LPSTR name, DWORD* length) {
  std::lock_guard<std::mutex> guard(lock_);
  return Name(name, length);
}

HRESULT FuzzHost::GetParamName(DWORD, DWORD, DWORD, DWORD, LPSTR name, DWORD* length) {
  std::lock_guard<std::mutex> guard(lock_);
  return Name(name, length);
}

HRESULT FuzzHost::SetParam(DWORD, DWORD, DWORD, DWORD, float, DWORD) {
  std::lock_guard<std::mutex> guard(lock_);
  // The value is not stored, so a later GetParam may contradict it.
  return Result();
}

HRESULT FuzzHost::GetParam(DWORD, DWORD, DWORD, DWORD, float* value) {
  std::lock_guard<std::mutex> guard(lock_);
  if (value) {
    // Three picks in four give a value from 0 to 1, such as 51 / 255 = 0.2; the others take
    // whatever Float yields.
    const uint8_t pick = answers_.Byte();
    *value = pick < 192 ? answers_.Byte() / 255.0f : answers_.Float();
  }
  return Result();
}

HRESULT FuzzHost::GetParamText(DWORD, DWORD, DWORD, DWORD, float, LPSTR text, DWORD* length) {
  std::lock_guard<std::mutex> guard(lock_);
  return Name(text, length);
}

HRESULT FuzzHost::TouchParam(DWORD, DWORD, DWORD, DWORD, BOOL) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::SetArm(DWORD, DWORD, DWORD, DWORD, BOOL) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::GetArm(DWORD, DWORD, DWORD, DWORD, BOOL* flag) {
  std::lock_guard<std::mutex> guard(lock_);
  // Either a plain 0 or 1, or any 32-bit value, since a BOOL that is true need not equal TRUE.
  if (flag) *flag = static_cast<BOOL>(answers_.Bool() ? answers_.Byte() & 1 : answers_.U32());
  return Result();
}

HRESULT FuzzHost::SetTransportState(DWORD, BOOL) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::GetTransportState(DWORD, BOOL* flag) {
  std::lock_guard<std::mutex> guard(lock_);
  if (flag) *flag = static_cast<BOOL>(answers_.Bool() ? answers_.Byte() & 1 : answers_.U32());
  return Result();
}

HRESULT FuzzHost::SetTime(DWORD, HostTimeRecord*) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}

HRESULT FuzzHost::GetTime(DWORD, HostTimeRecord* time) {
  std::lock_guard<std::mutex> guard(lock_);
  if (time) {
    // Sometimes in another format than the one asked for, as a host that ignores it would.
    if (answers_.Byte() >= 224) time->format = answers_.U32();
    // The position is filled whichever format the record ends up with, so the two need not agree.
    for (BYTE& b : time->position) b = answers_.Byte();
  }
  return Result();
}

HRESULT FuzzHost::RequestRefresh(DWORD cookie) {
  std::lock_guard<std::mutex> guard(lock_);
  // Recorded before the result is drawn, so a request reported as failed can still be answered
  // later.
  cookies_.push_back(cookie);
  return Result();
}

HRESULT FuzzHost::RequestFullRefresh(DWORD) {
  std::lock_guard<std::mutex> guard(lock_);
  return Result();
}
