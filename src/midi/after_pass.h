// Work of a higher layer that follows every routing pass and every refresh walk, on the same
// thread: the state changes staged during the pass are applied once the pass is over.
#pragma once

// Must not allocate on the hot path; null runs nothing.
using AfterPassHook = void (*)();
