/*
 * Keeps the clock in use in an atomic pointer. current() falls back to a static steady-clock
 * implementation while none is installed, so callers never get null.
 */
#include "api/RetryClock.h"

#include <atomic>
#include <thread>

namespace {

class SteadyRetryClock : public RetryClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds delay) override { std::this_thread::sleep_for(delay); }
};

SteadyRetryClock steadyClock;
std::atomic<RetryClock*> installedClock{nullptr};

}  // namespace

RetryClock& RetryClock::current()
{
    RetryClock* clock = installedClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : steadyClock;
}

// The release store pairs with the acquire load in current(), so a reader sees the installed clock
// fully constructed.
void RetryClock::install(RetryClock* clock) { installedClock.store(clock, std::memory_order_release); }
