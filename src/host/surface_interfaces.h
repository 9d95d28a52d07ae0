// The interfaces and classes this module serves.
#pragma once

#include "platform/com_types.h"

inline constexpr CLSID CLSID_ControlSurface = {
    0x26E374BD, 0xF447, 0x4CBC, {0xBF, 0xA9, 0xD0, 0x22, 0x57, 0xE8, 0xF3, 0xC0}};
inline constexpr CLSID CLSID_ControlSurfaceBank = {
    0x1CC1A9D4, 0xCB53, 0x4048, {0xB9, 0x83, 0xCE, 0xED, 0x56, 0xD3, 0xE7, 0x7F}};
inline constexpr CLSID CLSID_ControlSurfacePropPage = {
    0x68118B24, 0xBC33, 0x4B90, {0xB6, 0x94, 0x5F, 0x8A, 0x68, 0x27, 0xDB, 0x30}};
inline constexpr IID IID_IControlSurface = {
    0x933A0E58, 0xA8FC, 0x491E, {0x9F, 0x4A, 0xDC, 0x85, 0xB7, 0xCC, 0x1B, 0xE5}};
inline constexpr IID IID_IKX4410Properties = {
    0x703300C4, 0x9B6E, 0x42B1, {0x8F, 0xE6, 0xF5, 0x77, 0xC7, 0x31, 0x24, 0xDA}};
inline constexpr GUID LIBID_SurfaceFramework = {
    0xE66C1274, 0xA707, 0x4990, {0xAE, 0x57, 0x8F, 0x67, 0x41, 0x03, 0x0C, 0x3C}};

// Dual interface: IDispatch's four slots come first.
struct IControlSurface : IDispatch {
  // pdwLen: buffer size in; the text length + 1 out when that is smaller than the buffer.
  virtual HRESULT STDMETHODCALLTYPE GetStatusText(LPSTR pszStatus, DWORD* pdwLen) = 0;
  virtual HRESULT STDMETHODCALLTYPE MidiInShortMsg(DWORD dwShortMsg) = 0;
  virtual HRESULT STDMETHODCALLTYPE MidiInLongMsg(DWORD cbLongMsg, BYTE* pbLongMsg) = 0;
  virtual HRESULT STDMETHODCALLTYPE Connect(IUnknown* pUnknown, HWND hwndApp) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  virtual HRESULT STDMETHODCALLTYPE RefreshSurface(DWORD fdwRefresh, DWORD dwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNoEchoMask(WORD* pwMask, BOOL* pbNoEchoSysx) = 0;
};

struct IKX4410Properties : IUnknown {
  // nFunIx 0..9 for F1..F10, 10 for the foot switch; modifier 0 Normal, 1 Shift, 2 Control.
  virtual HRESULT STDMETHODCALLTYPE GetFunctionTarget(int nFunIx, DWORD* pdwCmdTarget, int modifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFunctionTarget(int nFunIx, DWORD dwCmdTarget, int modifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* pdwCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD dwIndex, LPSTR pszName, DWORD* pcbName) = 0;
};
