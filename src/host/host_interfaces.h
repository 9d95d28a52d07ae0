// The services the host offers on the object it passes to Connect. Slot order is binding: a slot
// the module never calls is still declared so that later slots keep their places.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

// 16 bytes exchanged with the host's transport: a format code, four unused bytes, then the
// position (or, in a step record, an amount) laid out by format.
struct HostTimeRecord {
  uint32_t format;
  uint32_t reserved;
  uint8_t position[8];
};
static_assert(sizeof(HostTimeRecord) == 16, "time record is 16 bytes");

inline constexpr IID IID_IHostMidiOut = {0xED0C14F0, 0x40F3, 0x4459, {0x81, 0x3C, 0xCB, 0x5B, 0x5A, 0x5E, 0x49, 0x58}};
inline constexpr IID IID_IHostCommands = {0x55507DE1, 0xC037, 0x4682, {0xA4, 0xEC, 0x65, 0xB1, 0xD2, 0xE8, 0x6B, 0x53}};
inline constexpr IID IID_IHostKeyboard = {0x85F8BB17, 0x75F8, 0x497F, {0x83, 0x19, 0xEF, 0x33, 0xA6, 0x32, 0xC3, 0x80}};
inline constexpr IID IID_IHostMixer = {0xC579794F, 0xA55E, 0x4C56, {0x8A, 0x2F, 0xFE, 0x4A, 0xE8, 0x39, 0xEA, 0x98}};
inline constexpr IID IID_IHostTransport = {
    0xB1B5DBD1, 0x6E24, 0x4522, {0xBE, 0xB3, 0xAE, 0x01, 0x6D, 0x1D, 0x31, 0xDF}};
inline constexpr IID IID_IHostRefresh = {0xE141CA65, 0x0D23, 0x4251, {0x91, 0xE1, 0x46, 0xD2, 0xE1, 0x33, 0x22, 0xE1}};

// `sender` is the calling surface object's IControlSurface pointer, as an IUnknown.
struct IHostMidiOut : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE MidiOutShortMsg(IUnknown* sender, DWORD message) = 0;
  virtual HRESULT STDMETHODCALLTYPE MidiOutLongMsg(IUnknown* sender, DWORD length, const BYTE* bytes) = 0;
};

struct IHostCommands : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) = 0;
  // index 0..count-1; `length` is the buffer size in, the name's length out.
  virtual HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD index, DWORD* commandId, LPSTR name, DWORD* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoCommand(DWORD commandId) = 0;
};

struct IHostKeyboard : IUnknown {
  // action 1 key down, 2 key up, 3 down then up.
  virtual HRESULT STDMETHODCALLTYPE SendKey(DWORD virtualKey, DWORD action) = 0;
  virtual HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD value) = 0;
};

struct IHostMixer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetStripCount(DWORD kind, DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStripName(DWORD kind, DWORD strip, LPSTR name, DWORD* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParamName(DWORD kind, DWORD strip, DWORD type, DWORD number, LPSTR name,
                                                 DWORD* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float value,
                                             DWORD touchMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParam(DWORD kind, DWORD strip, DWORD type, DWORD number, float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParamText(DWORD kind, DWORD strip, DWORD type, DWORD number, float value,
                                                 LPSTR text, DWORD* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE TouchParam(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArm(DWORD kind, DWORD strip, DWORD type, DWORD number, BOOL* flag) = 0;
};

struct IHostTransport : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTransportState(DWORD state, BOOL flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTransportState(DWORD state, BOOL* flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTime(DWORD which, HostTimeRecord* time) = 0;
  // which 0 is the current position; the caller fills in the format it wants.
  virtual HRESULT STDMETHODCALLTYPE GetTime(DWORD which, HostTimeRecord* time) = 0;
};

struct IHostRefresh : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unused1() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused2() = 0;
  // The host later calls RefreshSurface with this cookie.
  virtual HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD reserved) = 0;
};
