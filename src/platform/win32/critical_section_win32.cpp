/*
 * Builds the lock on a CRITICAL_SECTION that lives inside the object's own storage_. The
 * constructor places an Impl there after compile-time checks of size and alignment, so the
 * destructor has to end it by hand and frees no memory.
 */
#include <new>

#include "../com_types.h"
#include "../critical_section.h"

struct CriticalSection::Impl {
  CRITICAL_SECTION section;
  Impl() { InitializeCriticalSection(&section); }
  ~Impl() { DeleteCriticalSection(&section); }
};

uintptr_t ThisThreadToken() { return GetCurrentThreadId(); }

CriticalSection::CriticalSection() {
  static_assert(sizeof(Impl) <= kStorageSize, "the lock does not fit its storage");
  static_assert(alignof(Impl) <= 16, "the lock needs a stronger alignment");
  new (storage_) Impl();
}

CriticalSection::~CriticalSection() { impl().~Impl(); }

// The owning thread may enter again without blocking; each entry needs its own Unlock.
void CriticalSection::Lock() { EnterCriticalSection(&impl().section); }
bool CriticalSection::TryLock() { return TryEnterCriticalSection(&impl().section) != FALSE; }
void CriticalSection::Unlock() { LeaveCriticalSection(&impl().section); }
