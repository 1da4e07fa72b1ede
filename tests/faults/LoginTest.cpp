// Tokens that the key server stops honouring while sessions use them, and logins that it refuses.
// A revoked token costs one login per pair of credentials, after which every session of that pair
// carries the new token; a refused login ends the call with 2051 and is not retried, and the next
// login that the server accepts lets the session carry on.
#include <algorithm>
#include <atomic>
#include <thread>

#include <cpprest/json.h>

#include "FaultFixture.h"

namespace {

using web::json::value;

const char loginPath[] = "/v1/auth/sentrel/login";
const char encryptLine[] = "POST /v1/ferrow/encrypt/payroll";
const char loginLine[] = "POST /v1/auth/sentrel/login";

std::string roleOf(const LoggedRequest& login) { return value::parse(login.body).at("role_id").as_string(); }

TEST_F(FaultTest, RevokedTokensCostOneLoginPerCredentialPair)
{
    loadOver(server.baseUrl());
    SessionRecord payrollFirst = openSession(payrollRole);
    SessionRecord payrollSecond = openSession(payrollRole);
    SessionRecord audit = openSession(auditRole);
    const Thumbprint key = readyKey(payrollFirst, "payroll");
    const auto tokenOfARoundTrip = [&](SessionRecord& session) {
        clearLogs();
        EXPECT_TRUE(roundTrips(session, key));
        return moduleRequests().back().token.value_or("");
    };
    const std::string auditToken = tokenOfARoundTrip(audit);
    const std::string payrollToken = tokenOfARoundTrip(payrollSecond);
    ASSERT_NE(payrollToken, auditToken);
    clearLogs();

    server.revokeTokens();
    SessionRecord* const rounds[] = {&payrollFirst, &payrollSecond, &audit, &payrollFirst, &payrollSecond, &audit};
    for (SessionRecord* session : rounds) {
        std::vector<unsigned char> ciphertext;
        EXPECT_EQ(EkmResult::Success, encrypt(*session, key, bytesOf("after the revocation"), ciphertext));
    }

    const std::vector<LoggedRequest> sent = moduleRequests();
    ASSERT_EQ((std::vector<std::string>{encryptLine, loginLine, encryptLine, encryptLine, encryptLine, loginLine,
                                        encryptLine, encryptLine, encryptLine, encryptLine}),
              moduleRequestLines());
    EXPECT_EQ(utf8(payrollRole.roleId), roleOf(sent[1]));
    EXPECT_EQ(utf8(auditRole.roleId), roleOf(sent[5]));
    const std::string newPayroll = sent[2].token.value_or("");
    const std::string newAudit = sent[6].token.value_or("");
    EXPECT_EQ(payrollToken, sent[0].token);
    EXPECT_NE(payrollToken, newPayroll);
    EXPECT_EQ(newPayroll, sent[3].token) << "the second session of the pair takes the new token";
    EXPECT_EQ(auditToken, sent[4].token);
    EXPECT_NE(auditToken, newAudit);
    EXPECT_NE(newPayroll, newAudit);
    EXPECT_EQ(newPayroll, sent[7].token);
    EXPECT_EQ(newPayroll, sent[8].token);
    EXPECT_EQ(newAudit, sent[9].token);
    EXPECT_EQ(sent[0].body, sent[2].body) << "the refused request goes again, body and all";

    EXPECT_EQ(2u, tracesStartingWith(loginNeededTrace).size());
    EXPECT_EQ(std::vector<uint16_t>(6, 1013), eventIdsWithoutTraces());
}

// Threads that encrypt while the tokens are revoked: logins are not coordinated, so each thread whose
// request meets the revocation logs in by itself, at most once, and no call fails.
TEST_F(FaultTest, TokensRevokedUnderConcurrentCallsCostLoginsButNoFailures)
{
    constexpr int threads = 4;
    constexpr int callsAfterRevocation = 10;
    loadOver(server.baseUrl());
    std::vector<SessionRecord> sessions;
    for (int thread = 0; thread < threads; ++thread) {
        sessions.push_back(openSession(thread % 2 == 0 ? payrollRole : auditRole));
    }
    const Thumbprint key = readyKey(sessions[0], "payroll");
    for (SessionRecord& session : sessions) ASSERT_TRUE(roundTrips(session, key));
    clearLogs();

    std::atomic<bool> revoked{false};
    std::atomic<int> failures{0};
    std::vector<std::atomic<int>> calls(threads);
    std::vector<std::thread> workers;
    for (int thread = 0; thread < threads; ++thread) {
        workers.emplace_back([&, thread] {
            int afterRevocation = 0;
            while (afterRevocation < callsAfterRevocation) {
                const bool wasRevoked = revoked;
                std::vector<unsigned char> ciphertext;
                if (encrypt(sessions[thread], key, bytesOf("concurrent line"), ciphertext) != EkmResult::Success) {
                    ++failures;
                }
                ++calls[thread];
                if (wasRevoked) ++afterRevocation;
            }
        });
    }
    const auto everyThreadHasCalled = [&] {
        return std::all_of(calls.begin(), calls.end(), [](const std::atomic<int>& count) { return count >= 3; });
    };
    while (!everyThreadHasCalled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.revokeTokens();
    revoked = true;
    for (std::thread& worker : workers) worker.join();

    EXPECT_EQ(0, failures);
    const std::vector<LoggedRequest> logins = requestsTo(loginPath);
    std::vector<std::string> roles;
    for (const LoggedRequest& login : logins) roles.push_back(roleOf(login));
    EXPECT_GE(std::count(roles.begin(), roles.end(), utf8(payrollRole.roleId)), 1);
    EXPECT_GE(std::count(roles.begin(), roles.end(), utf8(auditRole.roleId)), 1);
    EXPECT_LE(logins.size(), static_cast<size_t>(threads)) << "at most one login per thread";
    EXPECT_TRUE(recorder->withId(2001).empty());
    EXPECT_TRUE(recorder->withId(2051).empty());
}

// Whatever the status, only 200 is a login: the call that needed it ends at once with 2051 and is not
// retried, the session stays open, and its next call logs in afresh.
TEST_F(FaultTest, ALoginRefusedMidRunAnswers2051AndTheNextLoginRecovers)
{
    loadOver(server.baseUrl());
    SessionRecord session = openSession();
    const Thumbprint key = readyKey(session, "payroll");
    for (const int status : {400, 403, 500, 503}) {
        SCOPED_TRACE(status);
        server.revokeTokens();
        addFault(R"({"method":"POST","path_prefix":"/v1/auth/sentrel/login","status":)" + std::to_string(status) +
                 "}");
        std::vector<unsigned char> ciphertext;
        EXPECT_EQ(static_cast<EkmResult>(2051), encrypt(session, key, bytesOf("refused line"), ciphertext));
        EXPECT_EQ((std::vector<std::string>{encryptLine, loginLine}), moduleRequestLines()) << "no resend, no retry";
        EXPECT_EQ((std::vector<std::string>{loginRefusedText}), recorder->texts(2051));
        EXPECT_EQ((std::vector<std::string>{std::string("KestromAuthenticationException: ") + loginRefusedText}),
                  recorder->texts(2001));
        EXPECT_EQ((std::vector<uint16_t>{2001, 2051}), eventIdsWithoutTraces());
        EXPECT_TRUE(tracesStartingWith(retryingTrace).empty());
        clearLogs();

        EXPECT_TRUE(roundTrips(session, key));
        EXPECT_EQ((std::vector<std::string>{encryptLine, loginLine, encryptLine, "POST /v1/ferrow/decrypt/payroll"}),
                  moduleRequestLines());
        clearLogs();
    }
}

}  // namespace
