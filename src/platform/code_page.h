#pragma once

// True when the process's multibyte code page is active (Windows: the C run-time's query);
// elsewhere a setting, false unless a test switches it.
bool MultibyteCodePageActive();
void SetMultibyteCodePageForTesting(bool active);
