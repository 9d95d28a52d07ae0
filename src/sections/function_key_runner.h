// What runs a function key: the table that says what the user assigned to each key and layer.
#pragma once

#include "platform/com_types.h"

class FunctionKeyRunner {
 public:
  // index 0..9 for F1..F10, 10 for the foot switch; layer 0 Normal, 1 Shift, 2 Control.
  virtual HRESULT ExecuteFunctionKey(int index, int layer) = 0;

 protected:
  ~FunctionKeyRunner() = default;
};
