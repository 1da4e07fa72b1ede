/*
 * Snapshots the process's memory in kilobytes: peak and current resident sizes from
 * /proc/self/status, and heap in use from mallinfo2.
 */
#include "ProcessMemory.h"

#include <malloc.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// "VmHWM:\t   12345 kB" -> 12345
bool readKilobytes(const std::string& line, const std::string& label, uint64_t& kilobytes)
{
    // A line matches only when it starts with the label, and >> then skips the whitespace before
    // the number.
    if (line.compare(0, label.size(), label) != 0) return false;
    std::istringstream value(line.substr(label.size()));
    return static_cast<bool>(value >> kilobytes);
}

}  // namespace

ProcessMemory ProcessMemory::now()
{
    std::ifstream status("/proc/self/status");
    if (!status) throw std::runtime_error("cannot read /proc/self/status");
    ProcessMemory memory;
    bool havePeak = false;
    bool haveCurrent = false;
    for (std::string line; std::getline(status, line);) {
        // Short-circuiting skips parsing once a label has been found, so a later line with the
        // same prefix cannot overwrite it.
        havePeak = havePeak || readKilobytes(line, "VmHWM:", memory.peakResidentKb);
        haveCurrent = haveCurrent || readKilobytes(line, "VmRSS:", memory.currentResidentKb);
    }
    if (!havePeak || !haveCurrent) throw std::runtime_error("/proc/self/status has no VmHWM or VmRSS");
    const struct mallinfo2 heap = mallinfo2();
    // Adds the small-block bytes in use to the mmap-ed blocks: 3,000,000 plus 1,048,576 bytes
    // gives 3953 kB.
    memory.heapInUseKb = (heap.uordblks + heap.hblkhd) / 1024;
    return memory;
}
