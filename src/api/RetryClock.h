// The time source and the sleep of the retry policy. Production uses the steady clock and a real
// sleep of the calling thread; tests install a clock of their own to run the whole retry schedule
// without waiting. install and current may be called from any thread.
#pragma once

#include <chrono>

class RetryClock {
public:
    virtual ~RetryClock() = default;

    virtual std::chrono::steady_clock::time_point now() = 0;
    // Blocks the calling thread for delay.
    virtual void sleepFor(std::chrono::milliseconds delay) = 0;

    // The clock in use: the one last installed, or the steady clock.
    static RetryClock& current();
    // Makes clock the one in use; nullptr goes back to the steady clock.
    // REQUIRES: clock outlives its installation.
    static void install(RetryClock* clock);
};
