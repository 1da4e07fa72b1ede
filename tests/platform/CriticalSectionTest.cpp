/*
 * Checks the critical section emulation and the per-thread last error. An owning thread may enter
 * the section more than once, and the section is released only after the same number of leaves.
 * Threads are kept from running inside it at the same time.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "win32/errors.h"
#include "win32/synch.h"

namespace {
class CriticalSectionTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeCriticalSection(&section); }
    void TearDown() override { DeleteCriticalSection(&section); }

    // Whether another thread could take the section right now.
    bool freeForOtherThread()
    {
        bool taken = false;
        // The probe runs on another thread so the answer is about other threads, not the owner; a
        // successful trylock is undone at once so the probe never keeps the section.
        std::thread other([&] {
            taken = pthread_mutex_trylock(&section.mutex) == 0;
            if (taken) pthread_mutex_unlock(&section.mutex);
        });
        other.join();
        return taken;
    }

    CRITICAL_SECTION section{};
};

TEST_F(CriticalSectionTest, OwnerEntersAgainAndMustLeaveAsOftenAsItEntered)
{
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // would deadlock on a plain mutex
    LeaveCriticalSection(&section);
    // After two enters and one leave, the section must still be held.
    EXPECT_FALSE(freeForOtherThread());
    LeaveCriticalSection(&section);
    EXPECT_TRUE(freeForOtherThread());
}

TEST_F(CriticalSectionTest, ThreadsTakeTurns)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long counter = 0;  // deliberately not atomic: only the section keeps it right
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&section);
                // Each round nests two enters so reentry is tested under contention too; 4 threads
                // of 20000 rounds must give exactly 80000.
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

TEST(LastErrorTest, IsKeptPerThread)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_MOD_NOT_FOUND);
    });
    other.join();
    // A new thread starts from ERROR_SUCCESS, not from the value set here, and its own
    // SetLastError does not reach this thread.
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
}  // namespace
