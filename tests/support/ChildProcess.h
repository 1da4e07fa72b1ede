#pragma once

// Starting programs from tests and waiting for them, without a shell in between. Safe in a test
// process that already runs threads (posix_spawn, no fork).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Descriptors that become the child's stdin, stdout and stderr; -1 leaves the test's own.
struct ChildStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

// Starts arguments[0] (looked up in PATH when it has no "/") with the arguments and the test's
// environment. Throws std::system_error when it cannot be started.
pid_t spawnChild(const std::vector<std::string>& arguments, const ChildStreams& streams = {});

// Waits for the child to end: its exit code, 128 + the signal that ended it, or nothing when it
// is still running after the timeout.
std::optional<int> waitForChild(pid_t child, std::chrono::milliseconds timeout);

// Starts the program, waits for it and returns its exit status as waitForChild does (a child
// that outlives the timeout is killed and counts as 128 + SIGKILL).
int runChild(const std::vector<std::string>& arguments, const ChildStreams& streams,
             std::chrono::milliseconds timeout);
