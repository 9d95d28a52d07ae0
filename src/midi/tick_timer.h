#pragma once

#include "platform/com_types.h"

class CTickClient {
 public:
  virtual ~CTickClient() = default;
  virtual void OnTick() {}
};

// The process-wide periodic timer; runs only while a client is registered.
class CTickTimer {
 public:
  CTickTimer() = default;
  CTickTimer(const CTickTimer&) = delete;
  CTickTimer& operator=(const CTickTimer&) = delete;

  HRESULT SetClient(CTickClient* client, WORD periodMs);
};
