/*
 * Tests the session registry. Initialize creates the single instance, and openSession hands out
 * ids that count up from 1 and are never reused. getSession returns a shared_ptr to an open
 * session or null, closeSession removes the session, and Destroy releases everything and clears
 * the instance. Each test runs between Initialize and Destroy. Credentials arrive as byte counts
 * over UTF-16 buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "SessionRepository.h"

namespace {

EkmAuthInfo credentials(std::u16string& identity, std::u16string& secret)
{
    // Sizes are byte counts, two per char16_t, as the registry reads them.
    return {{static_cast<uint32_t>(identity.size() * 2), identity.data()},
            {static_cast<uint32_t>(secret.size() * 2), secret.data()}};
}

class SessionRepositoryTest : public testing::Test {
protected:
    void SetUp() override { SessionRepository::Initialize(); }
    void TearDown() override { SessionRepository::Destroy(); }

    int open()
    {
        EkmAuthInfo auth{{0, nullptr}, {0, nullptr}};
        return sessions().openSession(&auth);
    }

    static SessionRepository& sessions() { return *SessionRepository::GetInstance(); }
};

TEST_F(SessionRepositoryTest, NumbersSessionsInOrderAndNeverReusesANumber)
{
    EXPECT_EQ(1, open());
    EXPECT_EQ(2, open());
    EXPECT_TRUE(sessions().closeSession(1));
    // Id 1 was closed, yet the next open gets 3 rather than reusing 1.
    EXPECT_EQ(3, open());
}

TEST_F(SessionRepositoryTest, ClosingTwiceFindsNothingTheSecondTime)
{
    const int id = open();
    EXPECT_TRUE(sessions().closeSession(id));
    EXPECT_FALSE(sessions().closeSession(id));
    EXPECT_FALSE(sessions().closeSession(99));
}

TEST_F(SessionRepositoryTest, OnlyOpenSessionsAreFound)
{
    const int closed = open();
    const int kept = open();
    sessions().closeSession(closed);
    // 0 and -1 are never issued, and 3 has not been issued yet.
    for (int id : {closed, 0, -1, 3}) EXPECT_EQ(nullptr, sessions().getSession(id)) << id;
    ASSERT_NE(nullptr, sessions().getSession(kept));
    EXPECT_EQ(kept, sessions().getSession(kept)->getSessionId());
}

TEST_F(SessionRepositoryTest, KeepsBothCredentialStringsOfHalfTheirByteCount)
{
    std::u16string identity = u"role-identity";
    std::u16string secret = u"secret-value";
    struct Case {
        uint32_t identityBytes;
        uint32_t secretBytes;
        std::u16string identity;
        std::u16string secret;
    };
    const Case cases[] = {
        {26, 24, u"role-identity", u"secret-value"},
        {0, 0, u"", u""},
        {7, 11, u"rol", u"secre"},
        {1, 2, u"", u"s"},
    };
    // The registry keeps byte count / 2 code units, rounded down: 7 bytes give 3 units (rol), 11
    // give 5 (secre), and 1 gives none.
    for (const Case& c : cases) {
        EkmAuthInfo auth = credentials(identity, secret);
        auth.userIdentity.size = c.identityBytes;
        auth.secret.size = c.secretBytes;
        const auto session = sessions().getSession(sessions().openSession(&auth));
        ASSERT_NE(nullptr, session);
        EXPECT_EQ(c.identity, session->getUserIdentity());
        EXPECT_EQ(c.secret, session->getSecret());
    }
}

TEST_F(SessionRepositoryTest, AFetchedSessionOutlivesItsClosing)
{
    std::u16string identity = u"role";
    std::u16string secret = u"secret";
    EkmAuthInfo auth = credentials(identity, secret);
    const int id = sessions().openSession(&auth);
    std::shared_ptr<Session> fetched = sessions().getSession(id);
    std::weak_ptr<Session> watcher = fetched;

    // Closing drops only the registry's reference. fetched still holds the session, which is freed
    // when the last holder lets go.
    ASSERT_TRUE(sessions().closeSession(id));
    EXPECT_EQ(u"role", fetched->getUserIdentity());
    EXPECT_EQ(u"secret", fetched->getSecret());
    EXPECT_EQ(nullptr, sessions().getSession(id));
    fetched.reset();
    EXPECT_TRUE(watcher.expired());
}

TEST_F(SessionRepositoryTest, DestroyReleasesOpenSessionsAndANewRegistryStartsAtOne)
{
    std::weak_ptr<Session> watcher = sessions().getSession(open());
    open();
    // Destroy releases the open sessions and clears the instance; a second Destroy with no
    // instance, like the one TearDown makes, is allowed.
    SessionRepository::Destroy();
    EXPECT_TRUE(watcher.expired());
    EXPECT_EQ(nullptr, SessionRepository::GetInstance());
    SessionRepository::Destroy();

    // A new registry starts numbering at 1 again.
    SessionRepository::Initialize();
    EXPECT_EQ(1, open());
}

TEST_F(SessionRepositoryTest, ConcurrentOpensGetDistinctNumbers)
{
    constexpr int threadCount = 16;
    constexpr int opensPerThread = 100;
    std::vector<std::vector<int>> ids(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([this, t, &ids] {
            for (int i = 0; i < opensPerThread; ++i) {
                ids[t].push_back(open());
                sessions().getSession(ids[t].back());
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<int> all;
    for (const auto& perThread : ids) all.insert(all.end(), perThread.begin(), perThread.end());
    std::sort(all.begin(), all.end());
    // 16 threads × 100 opens give 1600 ids. Once sorted they must be exactly 1 to 1600, so no id
    // repeats and none is skipped.
    std::vector<int> expected(threadCount * opensPerThread);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(expected, all);
}

}  // namespace
