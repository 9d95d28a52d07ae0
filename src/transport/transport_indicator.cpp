/*
 * Passes attaching and detaching on to the section; a cleared attached_ keeps it from calling a
 * section already gone.
 */
#include "transport/transport_indicator.h"

#include "transport/transport_section.h"

CTransportIndicator::~CTransportIndicator() { DetachFromTransport(); }

HRESULT CTransportIndicator::AttachToTransport() { return section_.AttachIndicator(this); }

void CTransportIndicator::DetachFromTransport() {
  if (attached_.load(std::memory_order_acquire)) section_.DetachIndicator(this);
}
