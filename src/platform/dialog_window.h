// A modeless child dialog built from one of the module's dialog templates: a real window on
// Windows; elsewhere there is no window system and creation reports E_NOTIMPL.
#pragma once

#include <memory>

#include "com_types.h"

enum class ControlEvent { Clicked, SelectionChanged };

// The controls of a live dialog, addressed by control id. UI thread only.
class DialogControls {
 public:
  // Appends text (in the ANSI code page) to a combo box's list, unsorted.
  virtual void AddComboItem(int id, const char* text) = 0;
  // Selects item; -1 or an index past the list leaves nothing selected.
  virtual void SetComboSelection(int id, int item) = 0;
  // The selected item, -1 when nothing is.
  virtual int ComboSelection(int id) const = 0;
  // Checks `checked` and unchecks the other radio buttons of first..last.
  virtual void CheckRadioButton(int first, int last, int checked) = 0;

 protected:
  ~DialogControls() = default;
};

// What a dialog tells its owner, on the UI thread.
class DialogHandler {
 public:
  // The controls exist; they stay valid until OnDestroy.
  virtual void OnInitDialog(DialogControls& controls) = 0;
  virtual void OnControlEvent(DialogControls& controls, int id, ControlEvent event) = 0;
  // Whether a help request was handled (nothing else is shown then).
  virtual bool OnHelp() = 0;
  virtual void OnDestroy() = 0;

 protected:
  ~DialogHandler() = default;
};

class DialogWindow {
 public:
  // Creates dialog `templateId` hidden, as a child of parent placed at rect; handler receives its
  // events until the window is destroyed and must outlive it.
  static HRESULT Create(unsigned templateId, HWND parent, const RECT& rect, DialogHandler& handler,
                        std::unique_ptr<DialogWindow>* window);
  // The dialog's size in pixels: measured from the template where dialogs exist, otherwise
  // dialogUnits converted with the base units of an 8-point dialog font.
  static HRESULT PixelSize(unsigned templateId, SIZE dialogUnits, SIZE* pixels);

  DialogWindow() = default;
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;
  // Destroys the window unless its parent already did.
  virtual ~DialogWindow() = default;

  virtual HWND Handle() const = 0;
  virtual void Show(UINT command) = 0;
  virtual void Move(const RECT& rect) = 0;
  // True when message was a keyboard message for the dialog and has been handled.
  virtual bool TranslateAccelerator(MSG* message) = 0;
};
