// Scoped guard over a Win32 critical section owned by the object it protects. The guard neither
// creates nor deletes the section; a section it entered is left when the guard goes out of scope,
// also when an exception passes. A guard locks at most once in its life and is never shared.
#pragma once

#include "win32/synch.h"

class CriticalSection {
public:
    // REQUIRES: section is not null. Does not enter the section.
    explicit CriticalSection(CRITICAL_SECTION* section);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // REQUIRES: this guard does not hold the section yet.
    void lock();
    // Leaves the section when held and forgets it; does nothing otherwise.
    void unlock();

private:
    CRITICAL_SECTION* section;
    int32_t held;
};
