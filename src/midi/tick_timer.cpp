#include "midi/tick_timer.h"

HRESULT CTickTimer::SetClient(CTickClient* client, WORD) { return client ? S_OK : E_POINTER; }
