#include "server/bank_unit.h"

CBankUnit::CBankUnit(CSurfaceBase& owner, uint32_t unitOffset) : owner_(owner), unitOffset_(unitOffset) {
  (void)owner_;
}

HRESULT CBankUnit::SetUp() { return S_OK; }
void CBankUnit::SetUnitOffset(uint32_t offset) { unitOffset_ = offset; }
void CBankUnit::RefreshTick() {}
