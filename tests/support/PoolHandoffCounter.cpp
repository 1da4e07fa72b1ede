/*
 * Wraps the library's default scheduler in one that counts each scheduled task before passing it
 * on. A task scheduled from a thread not yet marked as a pool thread adds to that thread's own
 * count. Running a task marks its thread as a pool thread, so work scheduled from inside a task
 * adds to the shared atomic count instead.
 */
#include "PoolHandoffCounter.h"

#include <pplx/pplxtasks.h>

#include <atomic>

namespace {

thread_local long handedByThisThread = 0;
thread_local bool onPoolThread = false;
std::atomic<long> handedByPoolThreads{0};

class CountingScheduler : public pplx::scheduler_interface {
public:
    void schedule(pplx::TaskProc_t proc, void* parameter) override
    {
        if (onPoolThread) {
            ++handedByPoolThreads;
        } else {
            ++handedByThisThread;
        }
        // The Task is heap-allocated because the scheduler passes on a single pointer; run takes
        // ownership and deletes it.
        library.schedule(run, new Task{proc, parameter});
    }

private:
    struct Task {
        pplx::TaskProc_t proc;
        void* parameter;
    };

    static void run(void* task)
    {
        std::unique_ptr<Task> owned(static_cast<Task*>(task));
        onPoolThread = true;
        owned->proc(owned->parameter);
    }

    pplx::default_scheduler_t library;
};

}  // namespace

PoolHandoffCounter& PoolHandoffCounter::installed()
{
    static const bool schedulerInstalled = [] {
        pplx::set_ambient_scheduler(std::make_shared<CountingScheduler>());
        return true;
    }();
    static PoolHandoffCounter counter;
    static_cast<void>(schedulerInstalled);
    return counter;
}

long PoolHandoffCounter::fromThisThread() const { return handedByThisThread; }

long PoolHandoffCounter::fromPoolThreads() const { return handedByPoolThreads.load(); }
