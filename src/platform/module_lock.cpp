/*
 * Keeps two independent atomic counts; each AddRef must be matched by one Release of the same
 * pair.
 */
#include "module_lock.h"

#include <atomic>

namespace {
std::atomic<int32_t> moduleLocks{0};
std::atomic<int32_t> applicationLocks{0};
}  // namespace

void ModuleAddRef() { moduleLocks.fetch_add(1, std::memory_order_relaxed); }
// Pairs with the acquire load in ModuleLockCount: whoever reads the lowered count also sees the
// work done before it.
void ModuleRelease() { moduleLocks.fetch_sub(1, std::memory_order_acq_rel); }
int32_t ModuleLockCount() { return moduleLocks.load(std::memory_order_acquire); }

void ApplicationAddRef() { applicationLocks.fetch_add(1, std::memory_order_relaxed); }
void ApplicationRelease() { applicationLocks.fetch_sub(1, std::memory_order_acq_rel); }
int32_t ApplicationLockCount() { return applicationLocks.load(std::memory_order_acquire); }
