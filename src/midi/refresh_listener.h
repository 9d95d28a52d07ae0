#pragma once

#include "platform/com_types.h"

// The process-wide set of objects refreshed by the host's RefreshSurface.
class CRefreshListenerSet {
 public:
  CRefreshListenerSet() = default;
  CRefreshListenerSet(const CRefreshListenerSet&) = delete;
  CRefreshListenerSet& operator=(const CRefreshListenerSet&) = delete;

  // Runs inside the hub's lock on the host's refresh thread.
  void RefreshAll(DWORD flags, DWORD cookie);

  // Module start and end; Get is null outside them.
  static void Create();
  static void Destroy();
  static CRefreshListenerSet* Get();
};
