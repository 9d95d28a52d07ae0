/*
 * Stands between the module and the host's interfaces so that calls and their answers reach the
 * flight recorder. Each wrapper implements one host interface: a method notes its arguments in a
 * HostCall, forwards to inner_, adds what the host wrote back, and ends in Done, which records the
 * call and returns the host's result unchanged. The order within a method matters, because some
 * parameters carry a value in and another out, so the incoming one must be read before forwarding.
 * The unused slots are forwarded without a record. The functions at the end create the wrappers
 * through Wrap.
 */
#include "host/recording_host.h"

#include <cstring>

#include "host/flight_recorder.h"
#include "host/host_call.h"
#include "platform/com_object.h"

namespace {

// The float's bit pattern, so that the record keeps the exact value, NaN included: 1.0f gives
// 0x3F800000. A plain conversion to an integer would turn 0.5f into 0.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The text the host left in the caller's buffer, never read past its size.
void KeepTerminated(HostText& text, const char* buffer, DWORD size) {
  // Stops at the terminator, the buffer size or kMaxText, whichever comes first, so a host that
  // leaves out the terminator does no harm. A null buffer gives length 0.
  size_t length = 0;
  while (buffer && length < size && length < HostCall::kMaxText && buffer[length]) ++length;
  text.assign(buffer, length);
}

// Member by member: a braced HostCall is cleared whole, its text's room included, which cost more
// than the rest of the recording.
template <typename... Arguments>
HostCall Call(HostCallMethod method, Arguments... arguments) {
  // Arguments fill the array from index 0 in the order given, as the comma fold runs left to
  // right. Each is converted to 32 bits, so a float has to go through Bits first. The longest
  // lists here have six entries; a longer one must still fit HostCall's array. With no arguments,
  // as for GetCommandCount, i is never used, hence maybe_unused.
  HostCall call;
  call.method = method;
  [[maybe_unused]] int i = 0;
  ((call.arguments[i++] = static_cast<uint32_t>(arguments)), ...);
  return call;
}

template <typename I>
class Recording : public I, public ComObjectRoot {
 public:
  Recording(ComPtr<I> inner, CFlightRecorder& recorder) : inner_(std::move(inner)), recorder_(recorder) {}

 protected:
  // Callers pass the host call itself as hr, or its saved result, so the host has answered before
  // anything is recorded. If the host calls back and that leads to another wrapped call, the inner
  // call is therefore recorded ahead of the outer one.
  HRESULT Done(HostCall& call, HRESULT hr) {
    call.result = static_cast<uint32_t>(hr);
    RecordHostCall(recorder_, call);
    return hr;
  }
  // Keeps the host's interface referenced for as long as the wrapper lives.
  ComPtr<I> inner_;
  // A plain reference that keeps nothing alive: the recorder must outlive every wrapper, including
  // copies of the pointer still held after ReleaseAll.
  CFlightRecorder& recorder_;
};

class CRecordingMixer : public Recording<IHostMixer> {
 public:
  using Recording::Recording;
  // Offers the wrapper under the identifier of the interface it stands in for; the null pair
  // closes the list. The table is static, so the returned pointer stays valid.
  static const InterfaceEntry* InterfaceTable() {
    static const InterfaceEntry table[] = {{&IID_IHostMixer, &InterfaceCast<CRecordingMixer, IHostMixer>},
                                           {nullptr, nullptr}};
    return table;
  }
  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD kind, DWORD* count) override {
    HostCall call = Call(HostCallMethod::kGetStripCount, kind);
    const HRESULT hr = inner_->GetStripCount(kind, count);
    // Read after the call whatever the result, so after a failure this may be just what the
    // caller's variable held before.
    call.number = count ? *count : 0;
    return Done(call, hr);
  }
  HRESULT STDMETHODCALLTYPE GetStripName(DWORD kind, DWORD strip, LPSTR name, DWORD* length) override {
    // Taken before forwarding because the host overwrites *length. With 32 in and 5 out, the
    // record has 32 as its last argument and 5 as its length, and the text scan is bounded by 32,
    // the real size of the buffer.
    const DWORD size = length ? *length : 0;
    HostCall call = Call(HostCallMethod::kGetStripName, kind, strip, size);
    const HRESULT hr = inner_->GetStripName(kind, strip, name, length);
    call.length = length ? *length : 0;
    KeepTerminated(call.text, name, size);
    return Done(call, hr);
  }
  // Forwarded so that the slot answers as the host's own would.
  HRESULT STDMETHODCALLTYPE Unused3() override { return inner_->Unused3(); }
  HRESULT STDMETHODCALLTYPE GetParamName(DWORD kind, DWORD strip, DWORD type, DWORD number, LPSTR name,
                                         DWORD* length) override {
    const DWORD size = length ? *length : 0;
    HostCall call = Call(HostCallMethod::kGetParamName, kind, strip, type, number, size);
    const HRESULT hr = inner_->GetParamName(kind, strip, type, number, name, length);
    call.length = length ? *length : 0;
    KeepTerminated(call.text, name, size);
    return Done(call, hr);
  }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float value,
                                     DWORD touchMode) override {
    // The value goes in as bits between the whole numbers, so whoever reads the record must turn
    // the fifth argument back into a float.
    HostCall call = Call(HostCallMethod::kSetParam, kind, strip, type, number, Bits(value), touchMode);
    return Done(call, inner_->SetParam(kind, strip, type, number, value, touchMode));
  }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float* value) override {
    HostCall call = Call(HostCallMethod::kGetParam, kind, strip, type, number);
    const HRESULT hr = inner_->GetParam(kind, strip, type, number, value);
    // number holds float bits here, but a plain count in GetStripCount: its meaning depends on
    // call.method.
    call.number = value ? Bits(*value) : 0;
    return Done(call, hr);
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD kind, DWORD strip, DWORD type, DWORD number, float value, LPSTR text,
                                         DWORD* length) override {
    const DWORD size = length ? *length : 0;
    // Both the value to be put into words and the buffer size are inputs, so both are arguments;
    // the text and its length are the answer.
    HostCall call = Call(HostCallMethod::kGetParamText, kind, strip, type, number, Bits(value), size);
    const HRESULT hr = inner_->GetParamText(kind, strip, type, number, value, text, length);
    call.length = length ? *length : 0;
    KeepTerminated(call.text, text, size);
    return Done(call, hr);
  }
  HRESULT STDMETHODCALLTYPE TouchParam(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override {
    HostCall call = Call(HostCallMethod::kTouchParam, kind, strip, type, number, static_cast<uint32_t>(flag));
    return Done(call, inner_->TouchParam(kind, strip, type, number, flag));
  }
  HRESULT STDMETHODCALLTYPE SetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) override {
    HostCall call = Call(HostCallMethod::kSetArm, kind, strip, type, number, static_cast<uint32_t>(flag));
    return Done(call, inner_->SetArm(kind, strip, type, number, flag));
  }
  HRESULT STDMETHODCALLTYPE GetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL* flag) override {
    HostCall call = Call(HostCallMethod::kGetArm, kind, strip, type, number);
    const HRESULT hr = inner_->GetArm(kind, strip, type, number, flag);
    // The whole BOOL is kept rather than reduced to 0 or 1, so an answer of -1 shows as
    // 0xFFFFFFFF.
    call.number = flag ? static_cast<uint32_t>(*flag) : 0;
    return Done(call, hr);
  }
};

// Times are recorded as whole 16-byte records, which leaves the position bytes uninterpreted
// whatever the format.
class CRecordingTransport : public Recording<IHostTransport> {
 public:
  using Recording::Recording;
  static const InterfaceEntry* InterfaceTable() {
    static const InterfaceEntry table[] = {{&IID_IHostTransport, &InterfaceCast<CRecordingTransport, IHostTransport>},
                                           {nullptr, nullptr}};
    return table;
  }
  HRESULT STDMETHODCALLTYPE SetTransportState(DWORD state, BOOL flag) override {
    HostCall call = Call(HostCallMethod::kSetTransportState, state, static_cast<uint32_t>(flag));
    return Done(call, inner_->SetTransportState(state, flag));
  }
  HRESULT STDMETHODCALLTYPE GetTransportState(DWORD state, BOOL* flag) override {
    HostCall call = Call(HostCallMethod::kGetTransportState, state);
    const HRESULT hr = inner_->GetTransportState(state, flag);
    call.number = flag ? static_cast<uint32_t>(*flag) : 0;
    return Done(call, hr);
  }
  HRESULT STDMETHODCALLTYPE SetTime(DWORD which, HostTimeRecord* time) override {
    HostCall call = Call(HostCallMethod::kSetTime, which);
    // Copied before forwarding: the pointer is not const, so the host could change the record, and
    // what counts here is what was sent.
    if (time) call.time = *time;
    return Done(call, inner_->SetTime(which, time));
  }
  HRESULT STDMETHODCALLTYPE GetTime(DWORD which, HostTimeRecord* time) override {
    // The format is an input, the one the caller asks for, so it is saved as an argument before
    // the host fills in the record. A null time is noted as format 0.
    HostCall call = Call(HostCallMethod::kGetTime, which, time ? time->format : 0);
    const HRESULT hr = inner_->GetTime(which, time);
    // Copied after the call, unlike in SetTime, because here the position is the answer.
    if (time) call.time = *time;
    return Done(call, hr);
  }
};

class CRecordingCommands : public Recording<IHostCommands> {
 public:
  using Recording::Recording;
  static const InterfaceEntry* InterfaceTable() {
    static const InterfaceEntry table[] = {{&IID_IHostCommands, &InterfaceCast<CRecordingCommands, IHostCommands>},
                                           {nullptr, nullptr}};
    return table;
  }
  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override {
    HostCall call = Call(HostCallMethod::kGetCommandCount);
    const HRESULT hr = inner_->GetCommandCount(count);
    call.number = count ? *count : 0;
    return Done(call, hr);
  }
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD index, DWORD* commandId, LPSTR name, DWORD* length) override {
    const DWORD size = length ? *length : 0;
    HostCall call = Call(HostCallMethod::kGetCommandInfo, index, size);
    const HRESULT hr = inner_->GetCommandInfo(index, commandId, name, length);
    // Two numbers come back: the command's id goes into number and the name's length into length.
    call.number = commandId ? *commandId : 0;
    call.length = length ? *length : 0;
    KeepTerminated(call.text, name, size);
    return Done(call, hr);
  }
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD commandId) override {
    // A command started through RunHostCommand also gets that function's own kHostCommand entry,
    // made after this one.
    HostCall call = Call(HostCallMethod::kDoCommand, commandId);
    return Done(call, inner_->DoCommand(commandId));
  }
};

// Neither method has an out parameter, so the arguments and the result are the whole record.
class CRecordingKeyboard : public Recording<IHostKeyboard> {
 public:
  using Recording::Recording;
  static const InterfaceEntry* InterfaceTable() {
    static const InterfaceEntry table[] = {{&IID_IHostKeyboard, &InterfaceCast<CRecordingKeyboard, IHostKeyboard>},
                                           {nullptr, nullptr}};
    return table;
  }
  HRESULT STDMETHODCALLTYPE SendKey(DWORD virtualKey, DWORD action) override {
    HostCall call = Call(HostCallMethod::kSendKey, virtualKey, action);
    return Done(call, inner_->SendKey(virtualKey, action));
  }
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD value) override {
    HostCall call = Call(HostCallMethod::kKeyboardCommand, value);
    return Done(call, inner_->KeyboardCommand(value));
  }
};

class CRecordingRefresh : public Recording<IHostRefresh> {
 public:
  using Recording::Recording;
  static const InterfaceEntry* InterfaceTable() {
    static const InterfaceEntry table[] = {{&IID_IHostRefresh, &InterfaceCast<CRecordingRefresh, IHostRefresh>},
                                           {nullptr, nullptr}};
    return table;
  }
  // This slot and the next pass straight through, as Unused3 does in the mixer.
  HRESULT STDMETHODCALLTYPE Unused1() override { return inner_->Unused1(); }
  HRESULT STDMETHODCALLTYPE Unused2() override { return inner_->Unused2(); }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override {
    // Records the request alone; the RefreshSurface call that the host makes later does not come
    // through this wrapper.
    HostCall call = Call(HostCallMethod::kRequestRefresh, cookie);
    return Done(call, inner_->RequestRefresh(cookie));
  }
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD reserved) override {
    HostCall call = Call(HostCallMethod::kRequestFullRefresh, reserved);
    return Done(call, inner_->RequestFullRefresh(reserved));
  }
};

template <typename Wrapper, typename I>
ComPtr<I> Wrap(ComPtr<I> inner, CFlightRecorder& recorder) {
  // Null stays null, so a test for an absent interface still works; a wrapper around null would
  // pass that test and then fail at its first forwarded call.
  if (!inner) return inner;
  return ComPtr<I>(static_cast<I*>(new ComObject<Wrapper>(std::move(inner), recorder)));
}

}  // namespace

// The wrapper classes are local to this file, so these five functions are the way to get one.
// inner is moved along, so the wrapper takes over the caller's reference.
ComPtr<IHostMixer> RecordingMixer(ComPtr<IHostMixer> inner, CFlightRecorder& recorder) {
  return Wrap<CRecordingMixer>(std::move(inner), recorder);
}
ComPtr<IHostTransport> RecordingTransport(ComPtr<IHostTransport> inner, CFlightRecorder& recorder) {
  return Wrap<CRecordingTransport>(std::move(inner), recorder);
}
ComPtr<IHostCommands> RecordingCommands(ComPtr<IHostCommands> inner, CFlightRecorder& recorder) {
  return Wrap<CRecordingCommands>(std::move(inner), recorder);
}
ComPtr<IHostKeyboard> RecordingKeyboard(ComPtr<IHostKeyboard> inner, CFlightRecorder& recorder) {
  return Wrap<CRecordingKeyboard>(std::move(inner), recorder);
}
ComPtr<IHostRefresh> RecordingRefresh(ComPtr<IHostRefresh> inner, CFlightRecorder& recorder) {
  return Wrap<CRecordingRefresh>(std::move(inner), recorder);
}
