// A host of every interface (MIDI output included) that answers with fixed values and allocates
// nothing, so that an allocation counted while it serves a unit is the module's. Its project has
// something behind every control: 24 tracks, 2 mains, 4 buses, on each strip both EQ plug-ins
// and nested parameters, and a command list whose ids are its positions (so every default
// function key runs). It counts the calls it gets (host calls and MIDI apart), from any thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/host_interfaces.h"
#include "host/host_numbers.h"

// One override of QueryInterface, AddRef and Release serves all six interfaces. The object is
// never deleted by its reference count, so whoever made it must keep it alive until the units have
// let go of it.
class QuietHost final : public IHostMidiOut,
                        public IHostCommands,
                        public IHostMixer,
                        public IHostTransport,
                        public IHostKeyboard,
                        public IHostRefresh {
 public:
  // The class holds several IUnknown bases, so the conversion has to name one. It goes through
  // IHostMixer, as QueryInterface does for IID_IUnknown, which gives the same identity pointer
  // both ways.
  IUnknown* Unknown() { return static_cast<IHostMixer*>(this); }
  long HostCalls() const { return hostCalls_.load(); }
  long MidiMessages() const { return midiMessages_.load(); }
  // AddRef calls minus Release calls: 0 once each reference taken has been given back.
  long References() const { return references_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Each cast picks the base that the caller will use; the bases lie at different addresses in
    // the object, so storing plain `this` in a void pointer would lead to the wrong method table.
    if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IHostMixer)) *object = static_cast<IHostMixer*>(this);
    if (SameGuid(iid, IID_IHostMidiOut)) *object = static_cast<IHostMidiOut*>(this);
    if (SameGuid(iid, IID_IHostCommands)) *object = static_cast<IHostCommands*>(this);
    if (SameGuid(iid, IID_IHostTransport)) *object = static_cast<IHostTransport*>(this);
    if (SameGuid(iid, IID_IHostKeyboard)) *object = static_cast<IHostKeyboard*>(this);
    if (SameGuid(iid, IID_IHostRefresh)) *object = static_cast<IHostRefresh*>(this);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }

  HRESULT STDMETHODCALLTYPE MidiOutShortMsg(IUnknown*, DWORD) override { return Midi(); }
  HRESULT STDMETHODCALLTYPE MidiOutLongMsg(IUnknown*, DWORD, const BYTE*) override { return Midi(); }

  static constexpr DWORD kCommands = 300;
  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override { return Answer(count, kCommands); }
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD position, DWORD* id, LPSTR name, DWORD* length) override {
    // Positions 0 to 299 are valid. Position 300 answers E_INVALIDARG, and the call is counted all
    // the same.
    if (position >= kCommands || !id) return Call(E_INVALIDARG);
    *id = position;
    return Text(name, length, "Command", position);
  }
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD) override { return Call(); }

  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD kind, DWORD* count) override {
    return Answer(count, kind == StripKind::kTrack  ? 24u
                         : kind == StripKind::kMain ? 2u
                         : kind == StripKind::kBus  ? 4u
                                                    : 0u);
  }
  HRESULT STDMETHODCALLTYPE GetStripName(DWORD, DWORD strip, LPSTR name, DWORD* length) override {
    return Text(name, length, "Strip", strip);
  }
  // The unused slots answer E_NOTIMPL without passing through Call, so they do not show in
  // HostCalls.
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  // Text appends the number plus one, so the two plug-ins read "Equalizer 1" and "FxEq 2", and
  // parameter 4 reads "Param 5".
  HRESULT STDMETHODCALLTYPE GetParamName(DWORD, DWORD, DWORD type, DWORD number, LPSTR name, DWORD* length) override {
    // Effect 0 and 1 are the two EQ plug-ins the EQ section looks for.
    if (type == ParamType::kEffectName && number < 2)
      return Text(name, length, number == 0 ? "Equalizer" : "FxEq", number);
    return Text(name, length, "Param", number);
  }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD, DWORD, DWORD, DWORD, float, DWORD) override { return Call(); }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD, DWORD, DWORD type, DWORD, float* value) override {
    // The track kind and the counts are sorted out first, since the general 0.5 would make no
    // sense as a count.
    if (type == ParamType::kTrackKind) return Answer(value, 0.0f);
    if (type == ParamType::kEffectCount || type == ParamType::kEffectParamCount || type == ParamType::kEqItemCount ||
        type == ParamType::kEqParamCount)
      return Answer(value, 64.0f);
    return Answer(value, 0.5f);
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD, DWORD, DWORD, DWORD, float, LPSTR text, DWORD* length) override {
    return Text(text, length, "Value", 0);
  }
  HRESULT STDMETHODCALLTYPE TouchParam(DWORD, DWORD, DWORD, DWORD, BOOL) override { return Call(); }
  HRESULT STDMETHODCALLTYPE SetArm(DWORD, DWORD, DWORD, DWORD, BOOL) override { return Call(); }
  HRESULT STDMETHODCALLTYPE GetArm(DWORD, DWORD, DWORD, DWORD, BOOL* flag) override { return Answer(flag, FALSE); }

  HRESULT STDMETHODCALLTYPE SetTransportState(DWORD, BOOL) override { return Call(); }
  HRESULT STDMETHODCALLTYPE GetTransportState(DWORD, BOOL* flag) override { return Answer(flag, FALSE); }
  HRESULT STDMETHODCALLTYPE SetTime(DWORD, HostTimeRecord*) override { return Call(); }
  // Only the position is cleared; the format field keeps what the caller put there.
  HRESULT STDMETHODCALLTYPE GetTime(DWORD, HostTimeRecord* time) override {
    if (time) std::memset(time->position, 0, sizeof time->position);
    return Call(time ? S_OK : E_POINTER);
  }

  HRESULT STDMETHODCALLTYPE SendKey(DWORD, DWORD) override { return Call(); }
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD) override { return Call(); }

  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD) override { return Call(); }
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD) override { return Call(); }

 private:
  // Counts a host call and passes the result through, so that a refusal is counted like a success.
  HRESULT Call(HRESULT result = S_OK) {
    ++hostCalls_;
    return result;
  }
  HRESULT Midi() {
    ++midiMessages_;
    return S_OK;
  }
  // Writes a fixed value through an out pointer. A null pointer answers E_POINTER and still counts
  // as one call.
  template <typename T, typename V>
  HRESULT Answer(T* out, V value) {
    if (!out) return Call(E_POINTER);
    *out = static_cast<T>(value);
    return Call();
  }
  // `length` goes in as the buffer's size, terminator included, and comes out as the text's length
  // without it. snprintf cuts what does not fit: "Strip 1" in a buffer of 6 becomes "Strip" with
  // length 5. It formats straight into the caller's buffer, so no string is built here.
  HRESULT Text(LPSTR buffer, DWORD* length, const char* word, DWORD number) {
    if (!buffer || !length || *length == 0) return Call(E_POINTER);
    std::snprintf(buffer, *length, "%s %u", word, static_cast<unsigned>(number + 1));
    *length = static_cast<DWORD>(std::strlen(buffer));
    return Call();
  }

  std::atomic<long> references_{0};
  std::atomic<long> hostCalls_{0};
  std::atomic<long> midiMessages_{0};
};
