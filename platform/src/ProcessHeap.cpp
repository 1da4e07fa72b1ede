#include <cstdlib>

#include "FailureInjection.h"
#include "win32/bcrypt.h"

namespace {
constexpr DWORD kHeapZeroMemory = 0x00000008;

// One process heap, the C allocator; its handle is only ever compared against null.
int processHeap;
}  // namespace

HANDLE GetProcessHeap() { return &processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes)
{
    if (heap == nullptr || shouldFailCall("HeapAlloc")) return nullptr;
    // Win32 hands out a distinct block even for zero bytes.
    const size_t size = bytes != 0 ? bytes : 1;
    return (flags & kHeapZeroMemory) != 0 ? std::calloc(1, size) : std::malloc(size);
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID memory)
{
    if (heap == nullptr) return FALSE;
    std::free(memory);
    return TRUE;
}
