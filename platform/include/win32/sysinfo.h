// Version query: Windows 6.2 build 9200 as a program without a compatibility manifest sees it, or
// what a test control set.
#pragma once

#include "win32/types.h"

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");

PLATFORM_API BOOL GetVersionExA(OSVERSIONINFOA* info);
