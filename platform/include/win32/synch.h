// Win32 critical sections: a mutex that the owning thread may enter again (re-entrant).
#pragma once

#include <pthread.h>

#include "win32/types.h"

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};

PLATFORM_API void InitializeCriticalSection(CRITICAL_SECTION* section);
PLATFORM_API void EnterCriticalSection(CRITICAL_SECTION* section);
PLATFORM_API void LeaveCriticalSection(CRITICAL_SECTION* section);
PLATFORM_API void DeleteCriticalSection(CRITICAL_SECTION* section);
