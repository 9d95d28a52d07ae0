// What a message template, display or control needs of the surface object it belongs to.
#pragma once

#include "platform/com_types.h"

class CMidiInputRouter;
class CRefreshListenerSet;
class HostAccess;

class CMidiOwner {
 public:
  // Both return E_FAIL while the unit has no MIDI output; otherwise the host's result.
  virtual HRESULT SendShort(DWORD message) = 0;
  // One whole system-exclusive message, F0 to F7.
  virtual HRESULT SendLong(DWORD length, const BYTE* bytes) = 0;
  virtual CMidiInputRouter& Router() = 0;
  // The host this unit is connected through; what the unit's controls call.
  virtual HostAccess& Host() = 0;
  // The set the unit's refresh listeners join, whose host is Host().
  virtual CRefreshListenerSet& Refreshes() = 0;

 protected:
  ~CMidiOwner() = default;
};
