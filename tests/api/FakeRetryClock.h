// A retry clock that never waits: a sleep only moves its time on and is recorded. Installed for
// the life of the object.
#pragma once

#include <chrono>
#include <vector>

#include "api/RetryClock.h"

class FakeRetryClock : public RetryClock {
public:
    FakeRetryClock() { RetryClock::install(this); }
    ~FakeRetryClock() override { RetryClock::install(nullptr); }
    FakeRetryClock(const FakeRetryClock&) = delete;
    FakeRetryClock& operator=(const FakeRetryClock&) = delete;

    std::chrono::steady_clock::time_point now() override { return current; }
    void sleepFor(std::chrono::milliseconds delay) override
    {
        sleeps.push_back(delay.count());
        current += delay;
    }
    void advance(std::chrono::milliseconds by) { current += by; }

    std::vector<long long> sleeps;

private:
    std::chrono::steady_clock::time_point current{};
};
