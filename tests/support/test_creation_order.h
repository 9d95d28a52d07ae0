// Engine objects a test makes outside any module share one creation order, as a module's do.
#pragma once

#include "midi/creation_order.h"

inline CCreationOrder& TestCreationOrder() {
  static CCreationOrder order;
  return order;
}
