// The main unit's transport keys, shuttle keys and jog wheel, bound to the transport section.
#pragma once

#include "platform/com_types.h"

class CMainUnitMap;
class CTransportSection;

// Binds every slot and both repeat keys in their fixed order; the first failure ends it.
HRESULT BindTransportKeys(CTransportSection& transport, CMainUnitMap& map);
