/*
 * Sets up and renumbers the unit by forwarding to its strips; the display starts, without welcome
 * lines, only once strip set-up succeeds.
 */
#include "server/bank_unit.h"

#include "platform/hresult.h"
#include "server/surface_base.h"

CBankUnit::CBankUnit(CSurfaceBase& owner, uint32_t unitOffset)
    : unitOffset_(unitOffset), strips_(owner, unitOffset, owner) {}

HRESULT CBankUnit::SetUp() {
  KX_RETURN_IF_FAILED(strips_.SetUp());
  strips_.StartDisplay(false);
  return S_OK;
}

void CBankUnit::SetUnitOffset(uint32_t offset) {
  unitOffset_.store(offset, std::memory_order_release);
  strips_.SetUnitOffset(offset);
}
