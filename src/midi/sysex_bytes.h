// The fixed head or tail of a template's system-exclusive messages. The hardware's own fit
// inline, so that a unit's set-up allocates nothing for its LED templates; a longer one goes to
// the heap.
#pragma once

#include <new>

#include "platform/com_types.h"
#include "platform/inline_list.h"

class CSysexBytes : public CInlineList<BYTE, 16> {
 public:
  // Null bytes: E_POINTER, nothing changed. Length 0: empty, S_FALSE. E_OUTOFMEMORY leaves it
  // empty.
  HRESULT Assign(const BYTE* bytes, DWORD length) {
    if (!bytes) return E_POINTER;
    try {
      assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
      clear();
      return E_OUTOFMEMORY;
    }
    return length == 0 ? S_FALSE : S_OK;
  }
};
