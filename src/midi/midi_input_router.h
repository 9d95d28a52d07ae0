#pragma once

#include "platform/com_types.h"

// Offers each incoming message to the templates that may match it.
class CMidiInputRouter {
 public:
  CMidiInputRouter() = default;
  CMidiInputRouter(const CMidiInputRouter&) = delete;
  CMidiInputRouter& operator=(const CMidiInputRouter&) = delete;

  void OnShortMessage(DWORD message);
  // bytes may be null or the length absurd: such a message is ignored.
  void OnLongMessage(DWORD length, const BYTE* bytes);
};
