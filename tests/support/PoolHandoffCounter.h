// Counts the tasks that cpprestsdk hands to its shared thread pool. Every continuation of a library
// task goes through the ambient scheduler; this one forwards each to the library's own scheduler
// and counts it first, by the thread that handed it over. A thread that waits on a task another
// thread runs has been handed off: the count is how often work left the caller's thread.
//
// Thread safety: the counts may be read from any thread while tasks run.
#pragma once

#include <memory>

class PoolHandoffCounter {
public:
    // The counter, installed as the library's scheduler by the first call. That call must come
    // before the process's first library task (the library fixes its scheduler then); a late one
    // throws pplx::invalid_operation.
    static PoolHandoffCounter& installed();

    // Tasks handed over so far by the calling thread, when it is not one of the pool's threads.
    long fromThisThread() const;
    // Tasks handed over so far by the pool's own threads (continuations of continuations).
    long fromPoolThreads() const;

private:
    PoolHandoffCounter() = default;
};
