// The fixed head or tail of a template's system-exclusive messages. The hardware's own fit
// inline, so that a unit's set-up allocates nothing for its LED templates; a longer one goes to
// the heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com_types.h"

class CSysexBytes {
 public:
  static constexpr size_t kInline = 16;

  // Null bytes: E_POINTER, nothing changed. Length 0: empty, S_FALSE. E_OUTOFMEMORY leaves it
  // empty.
  HRESULT Assign(const BYTE* bytes, DWORD length) {
    if (!bytes) return E_POINTER;
    size_ = 0;
    heap_.clear();
    heap_.shrink_to_fit();
    if (length == 0) return S_FALSE;
    if (length <= kInline) {
      std::memcpy(inline_, bytes, length);
    } else {
      try {
        heap_.assign(bytes, bytes + length);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    size_ = length;
    return S_OK;
  }

  const BYTE* data() const { return size_ > kInline ? heap_.data() : inline_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  BYTE inline_[kInline] = {};
  std::vector<BYTE> heap_;
  size_t size_ = 0;
};
