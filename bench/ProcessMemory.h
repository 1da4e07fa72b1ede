// The memory of this process as the kernel counts it in /proc/self/status, and the part of it that
// malloc has handed out and not yet got back (glibc's count). Resident memory that grows while the
// heap in use stays flat is the allocator keeping freed memory, not a leak.
#pragma once

#include <cstdint>

struct ProcessMemory {
    uint64_t peakResidentKb = 0;     // VmHWM: the most resident memory the process ever had
    uint64_t currentResidentKb = 0;  // VmRSS: resident now
    uint64_t heapInUseKb = 0;        // allocated by malloc and not freed, all arenas

    // Throws std::runtime_error when the status file cannot be read or lacks either line.
    static ProcessMemory now();
};
