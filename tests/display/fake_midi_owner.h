// Records what a display or template sends; always connected.
#pragma once

#include <vector>

#include "midi/midi_input_router.h"
#include "midi/midi_owner.h"

class FakeMidiOwner final : public CMidiOwner {
 public:
  HRESULT SendShort(DWORD message) override {
    shortMessages.push_back(message);
    return S_OK;
  }
  HRESULT SendLong(DWORD length, const BYTE* bytes) override {
    // Copies length bytes, so a recorded message stays intact when the sender reuses its buffer;
    // with a length of 0 an empty message is recorded and bytes is not read.
    longMessages.emplace_back(bytes, bytes + length);
    return S_OK;
  }
  CMidiInputRouter& Router() override { return router; }

  std::vector<DWORD> shortMessages;
  std::vector<std::vector<BYTE>> longMessages;
  CMidiInputRouter router;
};
