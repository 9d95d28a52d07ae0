/*
 * Stands in where there are no windows: Create clears the result and fails, while PixelSize still
 * computes.
 */
#include "../dialog_window.h"

HRESULT DialogWindow::Create(unsigned, HWND, const RECT&, DialogHandler&, std::unique_ptr<DialogWindow>* window) {
  if (!window) return E_POINTER;
  window->reset();
  return E_NOTIMPL;
}

HRESULT DialogWindow::PixelSize(unsigned, SIZE dialogUnits, SIZE* pixels) {
  if (!pixels) return E_POINTER;
  // Base units of an 8-point dialog font at 96 dpi.
  constexpr LONG kBaseX = 6, kBaseY = 13;
  // For example, 200 by 80 units give 300 by 130 pixels.
  pixels->cx = dialogUnits.cx * kBaseX / 4;
  pixels->cy = dialogUnits.cy * kBaseY / 8;
  return S_OK;
}
