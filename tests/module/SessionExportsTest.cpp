/*
 * Tests the session open and close exports of a loaded module. start loads the module with a
 * config, caches both export pointers and clears the load's events, so it must run before
 * openEmpty. openEmpty opens a session with empty credentials and returns the id written into a
 * SessionRecord. Ids start at 1 for each load and grow by one per open. A closed id is not handed
 * out again, even under concurrent calls.
 */
#include <algorithm>
#include <thread>
#include <vector>

#include "ModuleFixture.h"

namespace {

class SessionExportsTest : public ModuleFixture {
protected:
    void start(const char* config = validConfig)
    {
        load(config);
        ASSERT_TRUE(module->loaded());
        openSession = exported<decltype(SqlCryptOpenSession)>("SqlCryptOpenSession");
        closeSession = exported<decltype(SqlCryptCloseSession)>("SqlCryptCloseSession");
        // Clearing after the load leaves only the events of the calls under test.
        recorder->clear();
    }

    int32_t openEmpty()
    {
        // Both credentials have size 0 and null data, which opening accepts.
        EkmAuthInfo auth{{0, nullptr}, {0, nullptr}};
        SessionRecord record;
        EXPECT_EQ(EkmResult::Success, openSession(&auth, record.bytes));
        return record.id();
    }

    decltype(&SqlCryptOpenSession) openSession = nullptr;
    decltype(&SqlCryptCloseSession) closeSession = nullptr;
};

TEST_F(SessionExportsTest, OpenWritesTheIdIntoTheFirstFourBytesOfTheRecord)
{
    start();
    std::u16string identity = u"role-id";
    std::u16string secret = u"secret-id";
    // Sizes are in bytes: 7 and 9 UTF-16 units give 14 and 18.
    EkmAuthInfo auth{{14, identity.data()}, {18, secret.data()}};
    SessionRecord record;
    ASSERT_EQ(EkmResult::Success, openSession(&auth, record.bytes));
    // Id 1 lands little-endian in bytes 0 to 3, and byte 4 onward keeps SessionRecord's 0xEE fill.
    EXPECT_EQ((std::vector<unsigned char>{0x01, 0x00, 0x00, 0x00, 0xEE, 0xEE}),
              std::vector<unsigned char>(record.bytes, record.bytes + 6));
    EXPECT_TRUE(std::all_of(record.bytes + 4, std::end(record.bytes), [](unsigned char b) { return b == 0xEE; }));

    ASSERT_EQ(EkmResult::Success, closeSession(record.bytes, 0));
    // After id 1 is closed, the next open still gets 2.
    EXPECT_EQ(2, openEmpty()) << "a closed session's number is not given again";
    EXPECT_TRUE(recorder->events().empty()) << "traces are off";
}

TEST_F(SessionExportsTest, RefusedOpensOpenNothing)
{
    start();
    char16_t text[] = u"abc";
    EkmAuthInfo empty{{0, nullptr}, {0, nullptr}};
    SessionRecord record;
    // A null record, a null auth, or a nonzero size with null data in either credential is
    // refused. None of these uses up an id, so the next open still gets 1.
    EXPECT_EQ(EkmResult::InvalidArgument, openSession(&empty, nullptr));
    EXPECT_EQ(EkmResult::InvalidArgument, openSession(nullptr, record.bytes));
    for (const EkmAuthInfo& unreadable : {EkmAuthInfo{{6, nullptr}, {6, text}}, EkmAuthInfo{{6, text}, {1, nullptr}}}) {
        EXPECT_EQ(EkmResult::InvalidArgument, openSession(&unreadable, record.bytes));
    }
    EXPECT_EQ(0xEE, record.bytes[0]) << "the record is not written";
    EXPECT_EQ(1, openEmpty());
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(SessionExportsTest, OddCredentialLengthsAreAccepted)
{
    start();
    std::u16string identity = u"role-identity";
    // 11 and 7 bytes are not whole UTF-16 units, yet the open succeeds.
    EkmAuthInfo auth{{11, identity.data()}, {7, identity.data()}};
    SessionRecord record;
    EXPECT_EQ(EkmResult::Success, openSession(&auth, record.bytes));
    EXPECT_EQ(1, record.id());
}

TEST_F(SessionExportsTest, ClosingTwiceOrAnUnknownIdFindsNothing)
{
    start();
    SessionRecord record;
    record.setId(openEmpty());
    // A close with 1 as its second argument also succeeds. Closing the same id again, or ids never
    // opened (0, -1, 2, 12345), gives NotFound.
    EXPECT_EQ(EkmResult::Success, closeSession(record.bytes, 1));
    EXPECT_EQ(EkmResult::NotFound, closeSession(record.bytes, 0));
    for (int32_t unknown : {0, -1, 2, 12345}) {
        record.setId(unknown);
        EXPECT_EQ(EkmResult::NotFound, closeSession(record.bytes, 0)) << unknown;
    }
    EXPECT_EQ(EkmResult::InvalidArgument, closeSession(nullptr, 0));
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(SessionExportsTest, TracesOpenAndCloseWhenTracingIsOn)
{
    // enableTrace makes each successful open and close leave a trace with id 2000.
    start(R"({"kestromApiBaseUrl":"http://127.0.0.1:8200/","enableTrace":true})");
    // Six opens plus the next give id 7. The failing second close adds no trace, so there are 8
    // traces in all and no other events.
    for (int i = 0; i < 6; ++i) openEmpty();
    SessionRecord record;
    record.setId(openEmpty());
    ASSERT_EQ(EkmResult::Success, closeSession(record.bytes, 0));
    EXPECT_EQ(EkmResult::NotFound, closeSession(record.bytes, 0));

    const auto traces = recorder->texts(2000);
    ASSERT_EQ(8u, traces.size());
    EXPECT_EQ("Session Open success: id=7", traces[6]);
    EXPECT_EQ("Session Close success: id=7", traces[7]);
    EXPECT_EQ(8u, recorder->events().size());
}

TEST_F(SessionExportsTest, ConcurrentOpensGetDistinctIds)
{
    start();
    // 16 threads each open 50 sessions and close every other one at once. Whatever the
    // interleaving, the ids collected must be exactly 1 to 800, with no gaps or repeats.
    constexpr int threadCount = 16;
    constexpr int opensPerThread = 50;
    std::vector<std::vector<int32_t>> ids(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < opensPerThread; ++i) {
                // Each thread writes only its own vector, so collecting the ids needs no lock.
                ids[t].push_back(openEmpty());
                if (i % 2 == 0) {
                    SessionRecord record;
                    record.setId(ids[t].back());
                    EXPECT_EQ(EkmResult::Success, closeSession(record.bytes, 0));
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<int32_t> all;
    for (const auto& perThread : ids) all.insert(all.end(), perThread.begin(), perThread.end());
    std::sort(all.begin(), all.end());
    std::vector<int32_t> expected(threadCount * opensPerThread);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int32_t>(i) + 1;
    EXPECT_EQ(expected, all);
}

}  // namespace
