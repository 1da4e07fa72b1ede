/*
 * Prints, for two ways of encrypting the same 32 bytes, the average pool handoffs and voluntary
 * context switches per call over a fixed loop. Each measure call snapshots the counters, runs the
 * loop and divides the differences by the loop count. reportHandoffs prepares one session and a
 * cached key, warms them with an unmeasured call, then measures the exports and the bare client in
 * turn.
 */
#include "HandoffReport.h"

#include <sys/resource.h>

#include <functional>
#include <iomanip>
#include <stdexcept>
#include <string>
#include <vector>

#include "PoolHandoffCounter.h"

namespace {

constexpr int encryptions = 1000;

// Times the calling thread gave up the processor of its own accord: waits, not preemption.
long sleepsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // ru_nvcsw counts voluntary switches, and RUSAGE_THREAD limits it to the calling thread, so
    // waits on other threads are left out.
    return usage.ru_nvcsw;
}

void measure(std::ostream& out, const char* label, const std::function<void()>& encrypt)
{
    const PoolHandoffCounter& counter = PoolHandoffCounter::installed();
    const long fromCaller = counter.fromThisThread();
    const long fromPool = counter.fromPoolThreads();
    const long sleeps = sleepsOfThisThread();
    for (int i = 0; i < encryptions; ++i) encrypt();
    // For example, 2,000 handoffs over 1,000 encryptions print as 2.00.
    const auto perEncryption = [](long count) { return static_cast<double>(count) / encryptions; };
    out << std::fixed << std::setprecision(2) << "handoffs per encryption " << label
        << ": from the calling thread " << perEncryption(counter.fromThisThread() - fromCaller)
        << ", from pool threads " << perEncryption(counter.fromPoolThreads() - fromPool)
        << "; the calling thread slept " << perEncryption(sleepsOfThisThread() - sleeps) << " times\n";
}

}  // namespace

void reportHandoffs(BenchmarkRig& rig, std::ostream& out)
{
    rig.ensureKeys(1);
    const std::string keyName = BenchmarkRig::keyName(1);
    const SessionRecord session = rig.openSession();
    const Thumbprint key = rig.cacheKey(session, keyName);
    const std::vector<uint8_t> plaintext(32, 0x5A);
    std::vector<uint8_t> ciphertext;
    // The session's first encryption may log in; it is not one of the measured ones.
    if (rig.encrypt(session, key, plaintext, ciphertext) != EkmResult::Success) {
        throw std::runtime_error("the first encryption failed");
    }
    measure(out, "through the exports", [&] {
        if (rig.encrypt(session, key, plaintext, ciphertext) != EkmResult::Success) {
            throw std::runtime_error("SqlCryptEncrypt failed");
        }
    });
    measure(out, "bare POST", [&] { rig.bare().encrypt(keyName, plaintext); });
    rig.closeSession(session);
}
