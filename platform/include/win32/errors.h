// Per-thread last-error code, as Win32 keeps it.
#pragma once

#include "win32/types.h"

PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD error);
