/*
 * Scoped guard: lock enters the section and sets held to 1; unlock, which the destructor also
 * calls, leaves the section only while held and then drops the pointer.
 */
#include "utils/CriticalSection.h"

#include <cassert>

CriticalSection::CriticalSection(CRITICAL_SECTION* section) : section(section), held(0)
{
    assert(section != nullptr && "CriticalSection needs a section");
}

CriticalSection::~CriticalSection() { unlock(); }

void CriticalSection::lock()
{
    assert(held == 0 && "CriticalSection::lock on a guard that holds its section");
    EnterCriticalSection(section);
    held = 1;
}

void CriticalSection::unlock()
{
    // A guard that never locked is destroyed without touching the section.
    if (held == 0) return;
    LeaveCriticalSection(section);
    section = nullptr;
    held = 0;
}
