// The loader's bookkeeping that the module lookup shares.
#pragma once

#include "win32/types.h"

// Counts one more reference to a module that LoadLibraryA loaded, so that its entry point is
// detached only when the last reference is freed. A module loaded otherwise is not counted.
void addLoaderReference(HMODULE module);
