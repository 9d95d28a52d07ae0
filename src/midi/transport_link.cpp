/*
 * Lets the link set and clear an indicator's attached_ flag, which the indicator reads to decide
 * whether it has to detach.
 */
#include "midi/transport_link.h"

void CTransportLink::ForgetIndicator(CTransportIndicator* indicator) {
  if (indicator) indicator->attached_.store(false, std::memory_order_release);
}

void CTransportLink::NoteAttached(CTransportIndicator* indicator) {
  if (indicator) indicator->attached_.store(true, std::memory_order_release);
}

void CTransportLink::PromoteIndicator(CTransportIndicator* indicator) {
  if (indicator) indicator->OnPromoted();
}

CTransportIndicator::~CTransportIndicator() { DetachFromTransport(); }

HRESULT CTransportIndicator::AttachToTransport() { return link_.AttachIndicator(this); }

// A link that goes first clears the flag, and link_ must not be used after that.
void CTransportIndicator::DetachFromTransport() {
  if (attached_.load(std::memory_order_acquire)) link_.DetachIndicator(this);
}
