#include "win32/errors.h"

namespace {
// Win32 keeps the last error per thread; a failure on one thread never shows on another.
thread_local DWORD lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }
