/*
 * Runs a modeless dialog from a resource template and passes its events to a DialogHandler. Create
 * hands the object to the window through lParam; Procedure stores it in DWLP_USER at WM_INITDIALOG
 * and reads it back for later messages. The same procedure sets hwnd_ and clears it again at
 * WM_NCDESTROY, so hwnd_ tells the destructor whether a window is left to destroy. The handler is
 * held by reference and must outlive the window. PixelSize works apart from this, with a
 * short-lived window of its own.
 */
#include <windows.h>

#include "../dialog_window.h"
#include "../module_instance.h"

namespace {

// HRESULT_FROM_WIN32(0) would be S_OK, so a failure without an error code becomes E_FAIL.
HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

class Win32DialogWindow final : public DialogWindow, public DialogControls {
 public:
  explicit Win32DialogWindow(DialogHandler& handler) : handler_(handler) {}
  // DestroyWindow delivers WM_DESTROY before it returns, so the handler's OnDestroy runs inside
  // this destructor.
  ~Win32DialogWindow() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }

  HRESULT Create(unsigned templateId, HWND parent, const RECT& rect) {
    // Clears any older code, so that LastErrorResult cannot report an error from an unrelated
    // call.
    SetLastError(0);
    HWND created = CreateDialogParamW(static_cast<HINSTANCE>(ModuleInstance()), MAKEINTRESOURCEW(templateId), parent,
                                      &Win32DialogWindow::Procedure, reinterpret_cast<LPARAM>(this));
    if (!created) return LastErrorResult();
    Move(rect);
    return S_OK;
  }

  HWND Handle() const override { return hwnd_; }
  void Show(UINT command) override { ShowWindow(hwnd_, static_cast<int>(command)); }
  void Move(const RECT& rect) override {
    MoveWindow(hwnd_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  }
  bool TranslateAccelerator(MSG* message) override { return IsDialogMessageW(hwnd_, message) != FALSE; }

  void AddComboItem(int id, const char* text) override {
    SendDlgItemMessageA(hwnd_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  void SetComboSelection(int id, int item) override {
    // Sign-extended, so that -1 clears the selection on 64-bit builds too.
    SendDlgItemMessageW(hwnd_, id, CB_SETCURSEL, static_cast<WPARAM>(static_cast<INT_PTR>(item)), 0);
  }
  int ComboSelection(int id) const override {
    const LRESULT selection = SendDlgItemMessageW(hwnd_, id, CB_GETCURSEL, 0, 0);
    return selection == CB_ERR ? -1 : static_cast<int>(selection);
  }
  void CheckRadioButton(int first, int last, int checked) override { ::CheckRadioButton(hwnd_, first, last, checked); }

 private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      auto* self = reinterpret_cast<Win32DialogWindow*>(lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      // Set before OnInitDialog because CreateDialogParamW has not returned yet, and the handler
      // may already use the controls through self.
      self->hwnd_ = hwnd;
      self->handler_.OnInitDialog(*self);
      return TRUE;
    }
    auto* self = reinterpret_cast<Win32DialogWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, while DWLP_USER is still
    // zero.
    if (!self) return FALSE;
    switch (message) {
      case WM_COMMAND:
        // Enter and Escape handled by IsDialogMessageW can also arrive here, as IDOK and IDCANCEL,
        // and are reported as clicks.
        if (HIWORD(wParam) == BN_CLICKED) {
          self->handler_.OnControlEvent(*self, LOWORD(wParam), ControlEvent::Clicked);
        } else if (HIWORD(wParam) == CBN_SELCHANGE) {
          self->handler_.OnControlEvent(*self, LOWORD(wParam), ControlEvent::SelectionChanged);
        }
        return FALSE;
      case WM_HELP:
        return self->handler_.OnHelp() ? TRUE : FALSE;
      case WM_DESTROY:
        self->handler_.OnDestroy();
        return FALSE;
      case WM_NCDESTROY:
        // The parent may destroy the dialog before we do.
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        return FALSE;
      default:
        return FALSE;
    }
  }

  DialogHandler& handler_;
  HWND hwnd_ = nullptr;
};

INT_PTR CALLBACK MeasuringProcedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

}  // namespace

HRESULT DialogWindow::Create(unsigned templateId, HWND parent, const RECT& rect, DialogHandler& handler,
                             std::unique_ptr<DialogWindow>* window) {
  if (!window) return E_POINTER;
  // A dialog already held here is destroyed before the new one is made, and a failed call leaves
  // the pointer null.
  window->reset();
  auto created = std::make_unique<Win32DialogWindow>(handler);
  const HRESULT hr = created->Create(templateId, parent, rect);
  if (FAILED(hr)) return hr;
  *window = std::move(created);
  return S_OK;
}

HRESULT DialogWindow::PixelSize(unsigned templateId, SIZE, SIZE* pixels) {
  if (!pixels) return E_POINTER;
  // Dialog units depend on the template's font, so the template itself is laid out once.
  SetLastError(0);
  HWND measured = CreateDialogParamW(static_cast<HINSTANCE>(ModuleInstance()), MAKEINTRESOURCEW(templateId),
                                     GetDesktopWindow(), &MeasuringProcedure, 0);
  if (!measured) return LastErrorResult();
  RECT rect{};
  // The window rectangle includes the frame and caption, and has to be read before the window is
  // destroyed. The SIZE argument plays no part in the result.
  GetWindowRect(measured, &rect);
  DestroyWindow(measured);
  pixels->cx = rect.right - rect.left;
  pixels->cy = rect.bottom - rect.top;
  return S_OK;
}
