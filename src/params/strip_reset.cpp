/*
 * Keeps a list of targets without duplicates and passes each posted reset to them under the lock
 * that guards the list.
 */
#include "params/strip_reset.h"

#include <algorithm>



void CStripResetChannel::Join(CStripResetTarget* target) {
  if (!target) return;
  LockGuard guard(lock_);
  if (std::find(targets_.begin(), targets_.end(), target) == targets_.end()) targets_.push_back(target);
}

void CStripResetChannel::Leave(CStripResetTarget* target) {
  LockGuard guard(lock_);
  targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
}

void CStripResetChannel::Post(const StripReset& reset) {
  LockGuard guard(lock_);
  // A target must not join or leave from this call, as that would change the list being walked.
  for (CStripResetTarget* target : targets_) target->OnStripReset(reset);
}
