// Controls that tests use to steer the stand-ins into failures Linux would not produce on its own.
#pragma once

#include "win32/types.h"

// Makes the next call of the named CNG or heap function fail ("BCryptOpenAlgorithmProvider",
// "BCryptGetProperty", "BCryptCreateHash", "BCryptHashData", "BCryptFinishHash", "HeapAlloc").
// skipCalls lets that many calls of it succeed first (HeapAlloc is called twice per digest).
// A null name clears the control. The control holds for the calling thread only.
PLATFORM_API void PlatformFailNextCall(const char* functionName, uint32_t skipCalls);

// Reported Windows version for GetVersionExA; major 0 goes back to the default, 6.2 (build 9200).
PLATFORM_API void PlatformSetReportedVersion(DWORD major, DWORD minor);
// Makes GetVersionExA fail with this last error; 0 lets it succeed again.
PLATFORM_API void PlatformSetVersionFailure(DWORD error);
