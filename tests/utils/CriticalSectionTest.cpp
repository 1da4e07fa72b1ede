/*
 * Tests the CriticalSection guard over a CRITICAL_SECTION that the fixture initialises and deletes
 * around each test. Whether the section is held is probed from a fresh thread that trylocks its
 * mutex and releases it again at once. The tests cover release at scope end and on exceptions,
 * that unlock releases only what the guard locked and only once, and mutual exclusion across eight
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "utils/CriticalSection.h"

namespace {

class CriticalSectionTest : public testing::Test {
protected:
    CriticalSectionTest() { InitializeCriticalSection(&section); }
    ~CriticalSectionTest() override { DeleteCriticalSection(&section); }

    // True when another thread can take the section right now.
    bool freeForOtherThreads()
    {
        bool acquired = false;
        // The probe runs on its own thread and is joined before returning, so acquired is read
        // only after it is written.
        std::thread other([&] {
            acquired = pthread_mutex_trylock(&section.mutex) == 0;
            if (acquired) pthread_mutex_unlock(&section.mutex);
        });
        other.join();
        return acquired;
    }

    CRITICAL_SECTION section;
};

TEST_F(CriticalSectionTest, HoldsTheSectionFromLockToTheEndOfTheScope)
{
    {
        // Constructing the guard does not enter the section; only lock does.
        CriticalSection guard(&section);
        EXPECT_TRUE(freeForOtherThreads());
        guard.lock();
        EXPECT_FALSE(freeForOtherThreads());
    }
    EXPECT_TRUE(freeForOtherThreads());
}

TEST_F(CriticalSectionTest, AnExceptionLeavesTheSectionFree)
{
    try {
        CriticalSection guard(&section);
        guard.lock();
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(freeForOtherThreads());
}

TEST_F(CriticalSectionTest, UnlockIsSpentAfterTheFirstRelease)
{
    // A guard that never locked must not leave a section this thread entered by itself.
    EnterCriticalSection(&section);
    {
        CriticalSection unused(&section);
        unused.unlock();
    }
    // The section stays held by this thread's own EnterCriticalSection, so the unlocked guard
    // released nothing.
    EXPECT_FALSE(freeForOtherThreads());
    LeaveCriticalSection(&section);

    // A released guard has forgotten its section: unlocking it again leaves nothing, not even a
    // section this thread has entered since.
    CriticalSection guard(&section);
    guard.lock();
    guard.unlock();
    EnterCriticalSection(&section);
    // This second unlock must not leave the section entered just above.
    guard.unlock();
    EXPECT_FALSE(freeForOtherThreads());
    LeaveCriticalSection(&section);
    EXPECT_TRUE(freeForOtherThreads());
}

TEST_F(CriticalSectionTest, ExcludesOtherThreads)
{
    int counter = 0;
    std::atomic<bool> overlap{false};
    std::atomic<int> inside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CriticalSection guard(&section);
                guard.lock();
                // inside counts the threads in the guarded region; any value but zero on entry
                // means two overlapped.
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(8 * 2000, counter);
}

}  // namespace
