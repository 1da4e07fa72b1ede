#include "win32/synch.h"

// A recursive mutex gives the Win32 rule that the owning thread may enter its section again;
// it must leave as often as it entered before another thread gets in.
void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    if (section == nullptr) return;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    if (section != nullptr) pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    if (section != nullptr) pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    if (section != nullptr) pthread_mutex_destroy(&section->mutex);
}
