// A retry clock that never waits: every sleep moves its time past the 30-second budget, so a
// request that fails is tried at most twice and a fuzz input costs no real time.
#pragma once

#include <chrono>

#include "api/RetryClock.h"

class ImmediateRetryClock : public RetryClock {
public:
    std::chrono::steady_clock::time_point now() override { return current; }
    void sleepFor(std::chrono::milliseconds delay) override { current += delay + std::chrono::seconds(30); }

    // Installs one clock for the rest of the process.
    static void installForProcess()
    {
        static ImmediateRetryClock clock;
        RetryClock::install(&clock);
    }

private:
    std::chrono::steady_clock::time_point current{};
};
