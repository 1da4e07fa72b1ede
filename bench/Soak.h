// The soak: many host threads encrypting and decrypting through the exports for a long while,
// with sessions closed and opened under them, checking every round trip and the process's memory.
#pragma once

#include <ostream>

#include "BenchmarkRig.h"

struct SoakSettings {
    int threads = 16;
    int roundTrips = 10000;   // one encryption and the decryption of its result each
    int earlyMark = 1000;     // round trips done when memory is first sampled
    int keys = 4;
    int sessionSlots = 8;     // sessions in use at any time, alternating between the two roles
    int reopenEvery = 10;     // every n-th round trip replaces one slot's session
    double allowedGrowth = 0.10;  // of peak and of resident memory from the early mark to the end
};

// Runs the soak and prints its report. Returns 0 when every round trip matched, nothing failed
// and memory stayed within the allowed growth; 1 otherwise. Under AddressSanitizer the memory
// figures say nothing: its quarantine keeps freed memory on purpose.
int runSoak(BenchmarkRig& rig, const SoakSettings& settings, std::ostream& out);
