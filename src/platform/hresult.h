// Early-return helpers that keep COM functions flat, and the exception barrier at the module boundary.
#pragma once

#include <new>

#include "com_types.h"

#define KX_RETURN_IF_FAILED(expr)    \
  do {                               \
    const HRESULT kxHr_ = (expr);    \
    if (FAILED(kxHr_)) return kxHr_; \
  } while (0)

// Runs body and turns any exception into an HRESULT, so none crosses an interface.
template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
