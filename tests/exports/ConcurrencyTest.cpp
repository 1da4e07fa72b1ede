// Many host threads at once: encryptions, decryptions and lookups under several sessions of two
// credential pairs and several keys, starting with no token and a cold key cache, while some sessions
// are closed under the running calls. Every answer must be right: a closed session answers 5, every
// other call succeeds and round trips match. Runs under ThreadSanitizer in CI (label "concurrency").
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include <cpprest/json.h>

#include "ExportsFixture.h"

namespace {

using web::json::value;

// With 8 workers of 24 steps, each worker makes 4 lookups (steps 5, 11, 17 and 23) and up to 40
// encrypt and decrypt calls: at most 44 calls per worker, 352 in all. The closer starts after 60,
// so the sessions close while most calls are still to come.
constexpr int workerCount = 8;
constexpr int iterations = 24;
constexpr int callsBeforeClosing = 60;

// Shared by all workers and the closer. Counters are atomics bumped without a lock, failures go
// through fail under the mutex, and everything is read only after the threads are joined.
struct Outcome {
    std::atomic<int> encrypted{0};
    std::atomic<int> decrypted{0};
    std::atomic<int> found{0};
    std::atomic<int> encryptRefused{0};  // answered 5
    std::atomic<int> decryptRefused{0};
    std::atomic<int> lookupRefused{0};
    // Counts every export call made, whatever its answer. The closer polls it.
    std::atomic<int> calls{0};
    std::mutex lock;
    std::vector<std::string> failures;

    void fail(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock);
        failures.push_back(what);
    }
};

struct SharedSession {
    SessionRecord record;
    bool closes;  // closed while the workers run
};

class ConcurrencyTest : public ExportsTest {
protected:
    // Each step picks a session by (worker + step) % 6 and a key by (worker * 7 + step) % 3.
    // Worker 2 at step 3 uses session 5 and key 17 % 3 = 2, "payslips". Mismatches go to
    // outcome.fail rather than to an assertion and are reported after the joins.
    void work(int worker, std::vector<SharedSession>& sessions, Outcome& outcome)
    {
        // Seeded with the worker number, so each worker draws the same plaintexts every run.
        std::mt19937 random(static_cast<unsigned>(worker));
        for (int step = 0; step < iterations; ++step) {
            SharedSession& session = sessions[(worker + step) % sessions.size()];
            const size_t keyIndex = (worker * 7 + step) % keys.size();
            const std::string where = "worker " + std::to_string(worker) + " step " + std::to_string(step);
            // 1 + random() % 190 gives 1 to 190 bytes, so no plaintext is empty.
            std::vector<unsigned char> plaintext(1 + random() % 190);
            for (unsigned char& byte : plaintext) byte = static_cast<unsigned char>(random());

            if (step % 6 == 5) {
                const KeyInformation info = keyInfoByKeyId(session.record, keyIdOf(thumbprints[keyIndex]));
                ++outcome.calls;
                // AuthenticationFailure counts as a refusal only for a session that closes. From
                // any other session it is a failure, as is a name other than the key's.
                if (info.result == EkmResult::AuthenticationFailure && session.closes) {
                    ++outcome.lookupRefused;
                } else if (info.result != EkmResult::Success || info.name != utf16(keys[keyIndex])) {
                    outcome.fail(where + ": lookup answered " + std::to_string(static_cast<int>(info.result)));
                } else {
                    ++outcome.found;
                }
                continue;
            }

            std::vector<unsigned char> ciphertext;
            const EkmResult encrypted = encrypt(session.record, thumbprints[keyIndex], plaintext, ciphertext);
            ++outcome.calls;
            if (encrypted == EkmResult::AuthenticationFailure && session.closes) {
                ++outcome.encryptRefused;
                // With no ciphertext there is nothing to decrypt.
                continue;
            }
            if (encrypted != EkmResult::Success) {
                outcome.fail(where + ": encrypt answered " + std::to_string(static_cast<int>(encrypted)));
                continue;
            }
            ++outcome.encrypted;
            std::vector<unsigned char> decryptedText;
            // The session can close between the encryption and this call, so a refused decryption
            // is counted apart from a refused encryption.
            const EkmResult decrypted = decrypt(session.record, thumbprints[keyIndex], ciphertext, decryptedText);
            ++outcome.calls;
            if (decrypted == EkmResult::AuthenticationFailure && session.closes) {
                ++outcome.decryptRefused;
            } else if (decrypted != EkmResult::Success || decryptedText != plaintext) {
                outcome.fail(where + ": decrypt answered " + std::to_string(static_cast<int>(decrypted)) +
                             (decryptedText != plaintext ? " with other bytes" : ""));
            } else {
                ++outcome.decrypted;
            }
        }
    }

    const std::vector<std::string> keys{"orders", "invoices", "payslips"};
    // Filled in the test in the order of keys, so index i names the same key in both.
    std::vector<Thumbprint> thumbprints;
};

TEST_F(ConcurrencyTest, SessionsAndKeysInParallelWithSessionsClosedUnderRunningCalls)
{
    for (const std::string& name : keys) thumbprints.push_back(thumbprintOf(admin.createKey(name).at(1)));
    load();
    std::vector<SharedSession> sessions;
    // Six sessions alternate payrollRole and auditRole. Sessions 2 and 3, one of each role, are
    // the ones that close.
    for (int i = 0; i < 6; ++i) {
        sessions.push_back({openSession(i % 2 == 0 ? payrollRole : auditRole), i == 2 || i == 3});
    }
    // Cleared after setup, so the event counts below cover only what the threads do.
    recorder->clear();

    Outcome outcome;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < workerCount; ++worker) {
        // worker is captured by value because the loop variable changes. sessions and outcome are
        // shared by reference, and sessions is not resized while threads hold it.
        workers.emplace_back([&, worker] { work(worker, sessions, outcome); });
    }
    // Waits until 60 calls have been made, then closes only the sessions marked closes while the
    // workers keep calling.
    std::thread closer([&] {
        while (outcome.calls < callsBeforeClosing) std::this_thread::yield();
        for (SharedSession& session : sessions) {
            if (session.closes && ekm.closeSession(session.record.handle(), 0) != EkmResult::Success) {
                outcome.fail("closing session " + std::to_string(session.record.id()));
            }
        }
    });
    // All threads are joined before any counter or failure is read.
    for (std::thread& worker : workers) worker.join();
    closer.join();

    // Failures collected on the workers become test failures here, on the main thread.
    for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
    EXPECT_LT(0, outcome.decrypted.load());
    EXPECT_LT(0, outcome.encryptRefused + outcome.decryptRefused + outcome.lookupRefused)
        << "the sessions closed while the workers were still calling";
    // The events tell the same story as the answers.
    EXPECT_EQ(static_cast<size_t>(outcome.encrypted), recorder->withId(1013).size());
    // Together with the 1013 check, each counter must equal the number of events of its id: 1014
    // for decryptions, and 1008, 1009 and 1005 for refused encryptions, decryptions and lookups.
    EXPECT_EQ(static_cast<size_t>(outcome.decrypted), recorder->withId(1014).size());
    EXPECT_EQ(static_cast<size_t>(outcome.encryptRefused), recorder->withId(1008).size());
    EXPECT_EQ(static_cast<size_t>(outcome.decryptRefused), recorder->withId(1009).size());
    EXPECT_EQ(static_cast<size_t>(outcome.lookupRefused), recorder->withId(1005).size());
    // The message, and so front(), is only evaluated when the assertion fails, that is when the
    // list has an entry.
    EXPECT_TRUE(recorder->withId(2001).empty()) << recorder->texts(2001).front();
    EXPECT_TRUE(recorder->withId(2051).empty());

    // Closed sessions stay closed; the others still work.
    for (SharedSession& session : sessions) {
        std::vector<unsigned char> ciphertext;
        EXPECT_EQ(session.closes ? EkmResult::AuthenticationFailure : EkmResult::Success,
                  encrypt(session.record, thumbprints[0], bytesOf("after"), ciphertext));
    }

    // key_cache.json is whole: every key the lookups found, each entry as the server's key has it.
    const value cache = value::parse(data.readFile("key_cache.json")).at("cachedKeys");
    // cachedKeys must hold exactly the three names, each with the thumbprint as GUID text and the
    // numeric id keyIdOf gives.
    EXPECT_EQ(keys.size(), cache.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(guidTextOf(thumbprints[i]), cache.at(keys[i]).at("thumbprint").as_string());
        EXPECT_EQ(keyIdOf(thumbprints[i]), cache.at(keys[i]).at("id").as_number().to_uint32());
    }
}

}  // namespace
