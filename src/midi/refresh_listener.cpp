#include "midi/refresh_listener.h"

#include <memory>

namespace {
std::unique_ptr<CRefreshListenerSet> instance;
}

void CRefreshListenerSet::RefreshAll(DWORD, DWORD) {}

void CRefreshListenerSet::Create() {
  if (!instance) instance = std::make_unique<CRefreshListenerSet>();
}
void CRefreshListenerSet::Destroy() { instance.reset(); }
CRefreshListenerSet* CRefreshListenerSet::Get() { return instance.get(); }
