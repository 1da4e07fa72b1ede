#include "ShutdownSignal.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <cerrno>

namespace {

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void readUntilEnd(int descriptor)
{
    char buffer[256];
    while (true) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR)) {
            return;
        }
    }
}

} // namespace

void blockStopSignals()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void waitForStop(bool watchStdin)
{
    if (watchStdin) {
        // The end of stdin becomes a SIGTERM, so there is one place to wait. The reader may still
        // be blocked when a real signal ends the wait; it dies with the process.
        std::thread([] {
            readUntilEnd(STDIN_FILENO);
            kill(getpid(), SIGTERM);
        }).detach();
    }
    const sigset_t signals = stopSignals();
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
}
