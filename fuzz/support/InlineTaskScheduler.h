// cpprestsdk completes the steps of its stream reads as tasks on a thread pool. For fuzzing, the
// tasks run on the thread that schedules them instead: a run is then deterministic, every input's
// allocations are freed before the next input starts (so libFuzzer's per-input leak check holds),
// and no time goes to handing work between threads. What the module's code does is unchanged: it
// waits for the same tasks, which are simply complete by then.
#pragma once

// Makes the inline scheduler cpprestsdk's ambient scheduler for the rest of the process.
void runLibraryTasksInline();
