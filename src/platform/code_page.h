#pragma once

// True when the system's ANSI code page is a double-byte one (Windows: its maximum character
// size is above 1); elsewhere a setting, false unless a test switches it.
bool MultibyteCodePageActive();
// Forces the answer, for tests of either display variant.
void SetMultibyteCodePageForTesting(bool active);
// Back to the system's answer.
void UseSystemCodePageForTesting();
