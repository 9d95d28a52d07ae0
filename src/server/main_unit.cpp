#include "server/main_unit.h"

CMainUnit::CMainUnit(CSurfaceBase& owner, uint32_t unitOffset) : owner_(owner), unitOffset_(unitOffset) {
  (void)owner_;
}

HRESULT CMainUnit::SetUp() { return S_OK; }
void CMainUnit::SetUnitOffset(uint32_t offset) { unitOffset_ = offset; }
void CMainUnit::RefreshTick() {}
