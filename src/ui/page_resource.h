// Resource ids of the function-key page, as the resource script numbers them.
#pragma once

inline constexpr unsigned kPageCaptionString = 103;
inline constexpr unsigned kPageDialogTemplate = 105;

// Combos of F1..F10 and the foot switch, in function index order.
inline constexpr int kFunctionComboFirst = 201;
inline constexpr int kFunctionComboLast = 211;
// Layer buttons Normal, Shift, Control.
inline constexpr int kLayerButtonFirst = 212;
inline constexpr int kLayerButtonLast = 214;
