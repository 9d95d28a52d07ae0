#include "ui/function_key_page.h"

#include "platform/hresult.h"
#include "ui/page_resource.h"

void CFunctionKeyPage::SetObjects(ULONG count, IUnknown* const* objects) {
  props_ = nullptr;
  for (ULONG i = 0; objects && i < count && !props_; ++i) {
    if (objects[i]) objects[i]->QueryInterface(IID_IKX4410Properties, props_.ReleaseAndGetAddressOfVoid());
  }
  if (props_ && controls_) LoadSelections(*controls_);
}

void CFunctionKeyPage::OnInitDialog(DialogControls& controls) {
  controls_ = &controls;
  // A page opened again starts on Normal, as its checked button says.
  layer_ = 0;
  controls.CheckRadioButton(kLayerButtonFirst, kLayerButtonLast, kLayerButtonFirst);
  // Filled first, so that the selections loaded next name items that exist.
  for (int index = 0; index < kFunctionCount; ++index) FillCombo(controls, index);
  LoadSelections(controls);
}

void CFunctionKeyPage::OnControlEvent(DialogControls& controls, int id, ControlEvent event) {
  if (event == ControlEvent::SelectionChanged && id >= kFunctionComboFirst && id <= kFunctionComboLast) {
    StoreSelections(controls);
    return;
  }
  if (event == ControlEvent::Clicked && id >= kLayerButtonFirst && id <= kLayerButtonLast) {
    controls.CheckRadioButton(kLayerButtonFirst, kLayerButtonLast, id);
    // Nothing to store: every selection change was stored when it was made.
    layer_ = id - kLayerButtonFirst;
    LoadSelections(controls);
  }
}

HRESULT CFunctionKeyPage::FillCombo(DialogControls& controls, int index) {
  if (!props_) return E_UNEXPECTED;
  DWORD count = 0;
  KX_RETURN_IF_FAILED(props_->GetCommandCount(&count));
  char name[kNameBufferSize];
  for (DWORD i = 0; i < count; ++i) {
    DWORD length = kNameBufferSize;
    name[0] = '\0';
    KX_RETURN_IF_FAILED(props_->GetCommandInfo(i, name, &length));
    // The name may fill the buffer without its terminator.
    name[kNameBufferSize - 1] = '\0';
    controls.AddComboItem(kFunctionComboFirst + index, name);
  }
  return S_OK;
}

void CFunctionKeyPage::LoadSelections(DialogControls& controls) {
  if (!props_) return;
  // A failed read keeps the previous key's target.
  DWORD target = 0;
  for (int index = 0; index < kFunctionCount; ++index) {
    props_->GetFunctionTarget(index, &target, layer_);
    controls.SetComboSelection(kFunctionComboFirst + index, static_cast<int>(target));
  }
}

void CFunctionKeyPage::StoreSelections(DialogControls& controls) {
  if (!props_) return;
  for (int index = 0; index < kFunctionCount; ++index) {
    // An empty combo stores -1: no assignment.
    const int selection = controls.ComboSelection(kFunctionComboFirst + index);
    props_->SetFunctionTarget(index, static_cast<DWORD>(selection), layer_);
  }
}
