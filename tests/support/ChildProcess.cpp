/*
 * Starts programs through posix_spawnp, with the given descriptors moved onto the child's stdin,
 * stdout and stderr by spawn file actions, and reaps them by polling waitpid with WNOHANG every 5
 * milliseconds until a deadline. runChild joins the two: when the child outlives the timeout it is
 * sent SIGKILL and waited for up to 10 seconds more, so the caller always gets a status back.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Owns one posix_spawn_file_actions_t; copying is deleted because two copies would destroy the
// same actions object twice.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void redirect(int from, int to)
    {
        // A negative descriptor adds no action, so the child inherits the test's own stream for
        // that slot.
        if (from >= 0) {
            posix_spawn_file_actions_adddup2(&actions_, from, to);
        }
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

} // namespace

pid_t spawnChild(const std::vector<std::string>& arguments, const ChildStreams& streams)
{
    SpawnActions actions;
    actions.redirect(streams.input, STDIN_FILENO);
    actions.redirect(streams.output, STDOUT_FILENO);
    actions.redirect(streams.error, STDERR_FILENO);

    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // posix_spawnp takes char* const arrays; the pointers stay valid because arguments
        // outlives the spawn call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawnp returns its error number instead of setting errno, which is why failure is what
    // goes into the system_error.
    const int failure = posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ);
    if (failure != 0) {
        throw std::system_error(failure, std::generic_category(), "cannot start " + arguments.front());
    }
    return child;
}

std::optional<int> waitForChild(pid_t child, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            // A child ended by a signal maps to 128 plus its number, e.g. SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // A return of 0 means still running; EINTR is retried like that case instead of thrown.
        if (ended < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int runChild(const std::vector<std::string>& arguments, const ChildStreams& streams,
             std::chrono::milliseconds timeout)
{
    const pid_t child = spawnChild(arguments, streams);
    if (const auto status = waitForChild(child, timeout)) {
        return *status;
    }
    kill(child, SIGKILL);
    // If even the killed child is not reaped within 10 seconds, 128 + SIGKILL is reported anyway.
    return waitForChild(child, std::chrono::seconds(10)).value_or(128 + SIGKILL);
}
