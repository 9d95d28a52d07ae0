// What the function-key page does with its controls: eleven combos (F1..F10, foot switch)
// listing the main unit's commands, edited one layer (Normal, Shift, Control) at a time and
// written through IKX4410Properties at every selection change. UI thread only.
#pragma once

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dialog_window.h"

class CFunctionKeyPage final : public DialogHandler {
 public:
  static constexpr int kFunctionCount = 11;
  static constexpr int kLayerCount = 3;
  // Buffer handed to GetCommandInfo for one command name.
  static constexpr DWORD kNameBufferSize = 260;

  // Takes the first object that answers IKX4410Properties (none: the page edits nothing) and
  // shows its assignments when the dialog is open.
  void SetObjects(ULONG count, IUnknown* const* objects);

  void OnInitDialog(DialogControls& controls) override;
  void OnControlEvent(DialogControls& controls, int id, ControlEvent event) override;
  // Help is answered without showing anything: the page has no help file.
  bool OnHelp() override { return true; }
  void OnDestroy() override { controls_ = nullptr; }

  // The layer being edited: 0 Normal, 1 Shift, 2 Control.
  int Layer() const { return layer_; }

 private:
  HRESULT FillCombo(DialogControls& controls, int index);
  void LoadSelections(DialogControls& controls);
  void StoreSelections(DialogControls& controls);

  ComPtr<IKX4410Properties> props_;
  int layer_ = 0;
  // The open dialog's controls, null while it is closed.
  DialogControls* controls_ = nullptr;
};
