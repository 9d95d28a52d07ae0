#include "midi/midi_input_router.h"

void CMidiInputRouter::OnShortMessage(DWORD) {}
void CMidiInputRouter::OnLongMessage(DWORD, const BYTE*) {}
