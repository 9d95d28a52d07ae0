// The lamps of the five transport keys, showing the state the transport section works out.
#pragma once

#include "midi/midi_message_block.h"
#include "midi/transport_link.h"

class CMidiOwner;

class CTransportLamps : public CTransportIndicator {
 public:
  enum LampIndex { kRewind, kFastForward, kStop, kPlay, kRecord, kLamps };

  // owner and transport must outlive the lamps.
  CTransportLamps(CMidiOwner* owner, CTransportLink& transport);
  ~CTransportLamps() override;

  // Attaches and addresses the lamps; E_UNEXPECTED (lamps not addressed yet) when another
  // indicator is attached: they are addressed when they take over. UI thread, at set-up.
  HRESULT AttachToTransport() override;
  // Codes 1..6 light their lamps (only changed lamps are sent); any other code: E_UNEXPECTED.
  HRESULT ShowTransportState(int32_t code) override;
  // Every lamp is sent again at the next state shown (at every Connect).
  void ResetOutput();

 private:
  void OnPromoted() override { Address(); }
  void Address();

  CMidiMessageBlock<kLamps> lamps_;
};
