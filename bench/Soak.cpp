/*
 * Runs many threads that each claim round-trip numbers from a shared counter, encrypt a plaintext
 * of that number through the rig, decrypt the result and compare, while every reopenEvery-th round
 * trip closes and reopens one slot's session under the other threads. The constructor caches the
 * keys through a temporary session and opens one session per slot; run starts and joins the
 * threads, samples memory, then closes every slot's session; report judges failures and memory
 * growth from the early mark to the end. Every thread reports trouble through fail, which counts
 * each failure and keeps the first few messages under the lock.
 */
#include "Soak.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <iomanip>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ProcessMemory.h"

namespace {

enum class Direction { Encrypt, Decrypt };

// A call that keeps meeting sessions closed under it this often has met something else.
constexpr int maxAttemptsPerCall = 100;
constexpr size_t failuresShown = 10;

// The soak's shared state. Slots hold the session ids in use; a thread reads a slot's id for each
// call. Replacing a slot's session notes its id as closed and closes it first, as a host closes a
// session that other threads may still be using, and then publishes a new session. A call
// answered 5 on an id noted as closed is the expected outcome of that race and is made again.
class Soak {
public:
    Soak(BenchmarkRig& rig, const SoakSettings& settings);

    void run();
    int report(std::ostream& out) const;

private:
    void work();
    void roundTrip(int number);
    // True when the export answered 0; a call on a session that another thread closed meanwhile
    // is counted and made again with the slot's new session.
    bool call(Direction direction, int slot, const Thumbprint& key, const std::vector<uint8_t>& in,
              std::vector<uint8_t>& out);
    void replaceSession(int slot);
    bool wasClosed(int slot, int32_t id) const;
    void fail(const std::string& what);
    double growth(uint64_t early, uint64_t late) const;

    BenchmarkRig& rig;
    const SoakSettings settings;
    std::vector<Thumbprint> keys;

    // A slot's sessions are opened one after the other, and session ids only grow, so every id the
    // slot held up to lastClosed has been closed.
    struct Slot {
        // Read and written atomically, so a calling thread sees either the old or the newly
        // published session id.
        std::atomic<int32_t> id{0};
        std::atomic<int32_t> lastClosed{0};
        std::mutex replacing;  // one replacement of this slot at a time
    };
    std::vector<Slot> slots;

    // Each thread takes the current value and increments it, so each round-trip number is claimed
    // by one thread only.
    std::atomic<int> nextRoundTrip{0};
    std::atomic<int> roundTripsDone{0};
    std::atomic<long> exportCalls{0};
    std::atomic<long> closedUnderCall{0};
    std::atomic<long> sessionsReplaced{0};
    std::atomic<long> failures{0};
    std::atomic<long> mismatches{0};

    mutable std::mutex lock;  // guards the fields below
    std::vector<std::string> firstFailures;
    ProcessMemory atEarlyMark;
    ProcessMemory atEnd;
    double seconds = 0;
};

// A plaintext of its own for every round trip, so that a mixed-up answer cannot match.
std::vector<uint8_t> plaintextFor(int number)
{
    // Seeding with the round-trip number makes the 32 bytes depend only on that number.
    std::mt19937 generator(static_cast<unsigned>(number));
    std::vector<uint8_t> bytes(32);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

std::string percent(double fraction)
{
    std::ostringstream text;
    // showpos signs growth either way; e.g. 0.1234 prints +12.3% and -0.05 prints -5.0%.
    text << std::showpos << std::fixed << std::setprecision(1) << fraction * 100 << '%';
    return text.str();
}

Soak::Soak(BenchmarkRig& rig, const SoakSettings& settings)
    : rig(rig), settings(settings), slots(static_cast<size_t>(settings.sessionSlots))
{
    // A session used only to cache the keys, closed before the slots open theirs.
    const SessionRecord setUp = rig.openSession();
    rig.ensureKeys(settings.keys);
    for (int position = 1; position <= settings.keys; ++position) {
        keys.push_back(rig.cacheKey(setUp, BenchmarkRig::keyName(position)));
    }
    rig.closeSession(setUp);
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        // Roles go by slot modulo roleCount, so consecutive slots cycle through the roles.
        slots[slot].id = rig.openSession(static_cast<int>(slot) % BenchmarkRig::roleCount).id();
    }
}

void Soak::run()
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < settings.threads; ++t) threads.emplace_back([this] { work(); });
    for (auto& thread : threads) thread.join();
    const auto end = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(lock);
        // End memory is sampled after every thread has joined and before the slots' sessions are
        // closed.
        atEnd = ProcessMemory::now();
        seconds = std::chrono::duration<double>(end - start).count();
    }
    for (Slot& slot : slots) {
        const EkmResult closed = rig.closeSession(SessionRecord(slot.id.exchange(0)));
        if (closed != EkmResult::Success) {
            fail("closing a session at the end answered " + std::to_string(static_cast<int>(closed)));
        }
    }
}

void Soak::work()
{
    try {
        // Threads keep claiming until a number at or past roundTrips comes back, so together they
        // run numbers 0 to roundTrips-1 in no fixed order.
        for (int number = nextRoundTrip++; number < settings.roundTrips; number = nextRoundTrip++) {
            roundTrip(number);
            // Only the increment that lands exactly on earlyMark samples, so the early sample is
            // taken once; it is read before locking to keep the lock short.
            if (++roundTripsDone == settings.earlyMark) {
                const ProcessMemory memory = ProcessMemory::now();
                std::lock_guard<std::mutex> guard(lock);
                atEarlyMark = memory;
            }
        }
    } catch (const std::exception& error) {
        // An exception ends only this thread's loop; the other threads go on claiming the
        // remaining numbers.
        fail(std::string("a soak thread stopped: ") + error.what());
    }
}

void Soak::roundTrip(int number)
{
    const int keyCount = static_cast<int>(keys.size());
    const Thumbprint& key = keys[static_cast<size_t>(number % keyCount)];
    // Numbers cycle through the keys first, then move on a slot: with 4 keys and 8 slots, numbers
    // 0 to 3 use slot 0, 4 to 7 slot 1, and 32 is back at slot 0 with key 0.
    const int slot = (number / keyCount) % settings.sessionSlots;
    const std::vector<uint8_t> plaintext = plaintextFor(number);
    std::vector<uint8_t> ciphertext;
    std::vector<uint8_t> decrypted;
    // Decryption runs only after encryption succeeded, and bytes are compared only when both did;
    // a failed call has already been reported by call.
    if (call(Direction::Encrypt, slot, key, plaintext, ciphertext) &&
        call(Direction::Decrypt, slot, key, ciphertext, decrypted) && decrypted != plaintext) {
        ++mismatches;
        fail("round trip " + std::to_string(number) + " answered other bytes");
    }
    // The replaced slot advances each time: with reopenEvery 10 and 8 slots, numbers 0, 10 and 20
    // replace slots 0, 1 and 2, and 80 replaces slot 0 again.
    if (number % settings.reopenEvery == 0) replaceSession((number / settings.reopenEvery) % settings.sessionSlots);
}

bool Soak::call(Direction direction, int slot, const Thumbprint& key, const std::vector<uint8_t>& in,
                std::vector<uint8_t>& out)
{
    const char* name = direction == Direction::Encrypt ? "SqlCryptEncrypt" : "SqlCryptDecrypt";
    for (int attempt = 0; attempt < maxAttemptsPerCall; ++attempt) {
        // The id is reread on each attempt, so a retry uses whatever session the replacement has
        // published.
        const int32_t id = slots[static_cast<size_t>(slot)].id.load();
        const SessionRecord session(id);
        const EkmResult result = direction == Direction::Encrypt ? rig.encrypt(session, key, in, out)
                                                                 : rig.decrypt(session, key, in, out);
        ++exportCalls;
        if (result == EkmResult::Success) return true;
        // An authentication failure counts as the race only when its id is one the slot has
        // already marked closed; otherwise it is a failure.
        if (result == EkmResult::AuthenticationFailure && wasClosed(slot, id)) {
            ++closedUnderCall;
            std::this_thread::yield();  // let the replacement publish its new session
            continue;
        }
        fail(std::string(name) + " answered " + std::to_string(static_cast<int>(result)));
        return false;
    }
    fail(std::string(name) + " met a closed session " + std::to_string(maxAttemptsPerCall) + " times");
    return false;
}

void Soak::replaceSession(int slot)
{
    Slot& replaced = slots[static_cast<size_t>(slot)];
    // Two replacements of one slot are kept from closing the same id twice; calls on the slot
    // never take this mutex.
    std::lock_guard<std::mutex> replacing(replaced.replacing);
    const int32_t previous = replaced.id.load();
    // lastClosed is raised before the close, so a caller that gets the failure already sees its id
    // as closed.
    replaced.lastClosed = previous;
    const EkmResult closed = rig.closeSession(SessionRecord(previous));
    if (closed != EkmResult::Success) {
        fail("SqlCryptCloseSession answered " + std::to_string(static_cast<int>(closed)));
    }
    replaced.id = rig.openSession(slot % BenchmarkRig::roleCount).id();
    ++sessionsReplaced;
}

bool Soak::wasClosed(int slot, int32_t id) const
{
    return id <= slots[static_cast<size_t>(slot)].lastClosed.load();
}

void Soak::fail(const std::string& what)
{
    // The count is atomic and taken outside the lock, so the verdict sees every failure even when
    // its message is not kept.
    ++failures;
    std::lock_guard<std::mutex> guard(lock);
    if (firstFailures.size() < failuresShown) firstFailures.push_back(what);
}

double Soak::growth(uint64_t early, uint64_t late) const
{
    // Relative growth; e.g. 200000 kB to 215000 kB gives 0.075. An early figure of 0, as when the
    // early mark was never sampled, gives 0.
    return early == 0 ? 0.0 : (static_cast<double>(late) - static_cast<double>(early)) / static_cast<double>(early);
}

int Soak::report(std::ostream& out) const
{
    std::lock_guard<std::mutex> guard(lock);
    const double peakGrowth = growth(atEarlyMark.peakResidentKb, atEnd.peakResidentKb);
    const double residentGrowth = growth(atEarlyMark.currentResidentKb, atEnd.currentResidentKb);
    // Peak and current resident memory must both stay within allowedGrowth; heap in use is printed
    // but not judged.
    const bool memoryFlat = peakGrowth <= settings.allowedGrowth && residentGrowth <= settings.allowedGrowth;
    const bool passed = failures == 0 && memoryFlat;

    out << "soak: " << settings.threads << " threads, " << roundTripsDone << " round trips (" << exportCalls
        << " encrypt and decrypt calls) over " << keys.size() << " keys and " << settings.sessionSlots
        << " session slots in " << std::fixed << std::setprecision(1) << seconds << " s ("
        << std::setprecision(0) << roundTripsDone / seconds << " round trips/s)\n";
    out << "  sessions closed and reopened meanwhile: " << sessionsReplaced << "\n";
    out << "  calls on a session another thread had just closed (answered 5, made again): " << closedUnderCall
        << "\n";
    out << "  failures: " << failures << " (round trips with other bytes: " << mismatches << ")\n";
    for (const std::string& failure : firstFailures) out << "    " << failure << "\n";
    // The end sample is labelled with the round trips actually done, which can be fewer than
    // roundTrips when a thread stopped.
    const auto marks = {std::make_pair(settings.earlyMark, &atEarlyMark),
                        std::make_pair(roundTripsDone.load(), &atEnd)};
    for (const auto& mark : marks) {
        out << "  memory after " << mark.first << " round trips: VmHWM " << mark.second->peakResidentKb
            << " kB, VmRSS " << mark.second->currentResidentKb << " kB (heap in use " << mark.second->heapInUseKb
            << " kB)\n";
    }
    out << "  growth: VmHWM " << percent(peakGrowth) << ", VmRSS " << percent(residentGrowth) << " (allowed "
        << percent(settings.allowedGrowth) << ")\n";
    out << "soak verdict: " << (passed ? "PASS" : "FAIL") << (failures != 0 ? " (failures)" : "")
        << (memoryFlat ? "" : " (memory grew)") << std::endl;
    return passed ? 0 : 1;
}

}  // namespace

int runSoak(BenchmarkRig& rig, const SoakSettings& settings, std::ostream& out)
{
    Soak soak(rig, settings);
    soak.run();
    return soak.report(out);
}
