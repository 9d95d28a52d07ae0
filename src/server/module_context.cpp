#include "server/module_context.h"

CModuleContext::CModuleContext(const UserSettings& settings, MonotonicClock* clock)
    : settings_(settings), clock_(clock ? clock : &systemClock_) {
  // What a refresh walk staged is applied once it is over; each unit's router does the same.
  refreshes_.SetAfterPass(&registry_);
}

CModuleContext::~CModuleContext() { refreshes_.SetAfterPass(nullptr); }
