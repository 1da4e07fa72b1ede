// Request execution, the Sentrel login and the retry policy, against a scripted transport and a
// clock that never waits.
// GoogleTest comes first: cpprestsdk defines a macro U that its templates would trip over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeHttpClient.h"
#include "FakeRetryClock.h"
#include "ModuleTraceSetup.h"
#include "api/KestromAPIClient.h"
#include "api/KestromAuthenticationException.h"
#include "api/TokenHolder.h"
#include "models/DecryptDataResponse.h"
#include "models/EncryptDataPayload.h"
#include "models/EncryptDataResponse.h"
#include "models/GetKeyResponse.h"
#include "models/ListKeysResponse.h"
#include "models/ResponseBase.h"

namespace {

// Expected URLs are BaseUrl plus the ferrow and sentrel mounts that client() passes, with the
// login path under /v1/auth/.
const std::u16string BaseUrl = u"http://127.0.0.1:8200";
const std::u16string EncryptUrl = u"http://127.0.0.1:8200/v1/ferrow/encrypt/k1";
const std::u16string LoginUrl = u"http://127.0.0.1:8200/v1/auth/sentrel/login";
// The body that encrypt() must produce for its fixed payload; it is checked on every attempt and
// on the resend after a login.
const std::string EncryptBody = R"({"plaintext":"AAEC/w=="})";
// The token header sent while no token is stored for a pair, so it must equal TokenHolder's
// placeholder.
const std::string Placeholder = "NoLoginToken";

class RequestExecutionTest : public ::testing::Test {
protected:
    // Initialize drops the tokens stored by earlier tests, so each test's first request carries
    // the placeholder. Pointing the transport at the fixture's clock records every retry wait in
    // clock.sleeps instead of waiting.
    void SetUp() override
    {
        TokenHolder::Initialize();
        http.clock = &clock;
    }

    // Each call makes a fresh client over the same transport. The credential pair selects the
    // token in the process-wide holder, and the default empty namespace sends no namespace header.
    KestromAPIClient client(const std::u16string& kestromNamespace = u"", const std::u16string& roleId = u"role-a",
                            const std::u16string& secretId = u"secret-a")
    {
        return KestromAPIClient(BaseUrl, kestromNamespace, u"sentrel", u"ferrow", SentrelCredentials(roleId, secretId),
                                &http);
    }

    // A fixed key and payload, so every test can compare against EncryptUrl and EncryptBody.
    int encrypt(KestromAPIClient& apiClient, ResponseBase& response)
    {
        EncryptDataPayload payload({0x00, 0x01, 0x02, 0xFF});
        return apiClient.encryptData(u"k1", payload, response);
    }

    ModuleTraceSetup module;
    FakeRetryClock clock;
    FakeHttpClient http;
};

TEST_F(RequestExecutionTest, SuccessStatusesFillTheResponseAtOnce)
{
    // replies are used in order, one per exchange.
    http.replies = {{200, dataBody(R"({"ciphertext":"kestrom:v1:abc","key_version":1})")}};
    auto apiClient = client();
    EncryptDataResponse encrypted;
    EXPECT_EQ(encrypt(apiClient, encrypted), 0);
    EXPECT_EQ(encrypted.getStatusCode(), 200);
    EXPECT_EQ(encrypted.ciphertext, u"kestrom:v1:abc");
    EXPECT_EQ(encrypted.key_version, 1);

    // Status 0 counts as success just like 204, and an empty body is accepted for both.
    for (const int status : {204, 0}) {
        http.replies = {{status, ""}};
        ResponseBase deleted;
        EXPECT_EQ(apiClient.deleteKey(u"k1", deleted), 0) << status;
        EXPECT_EQ(deleted.getStatusCode(), status);
    }
    // One encrypt and two deletes, each finished in a single exchange and without any wait.
    EXPECT_EQ(http.sent.size(), 3u);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(RequestExecutionTest, NeverRetriedStatusesEndAfterOneExchange)
{
    // sent is cleared each round, so the single-exchange check covers only that status.
    for (const int status : {400, 401, 404, 405, 409, 422}) {
        http.sent.clear();
        http.replies = {{status, errorsBody("refused")}};
        auto apiClient = client();
        ResponseBase response;
        // getKey returns -1 but still records the status in the response.
        EXPECT_EQ(apiClient.getKey(u"k1", response), -1) << status;
        EXPECT_EQ(response.getStatusCode(), status);
        // The server's usual array of errors is not taken as the error text.
        EXPECT_EQ(response.getErrors(), u"");
        ASSERT_EQ(http.sent.size(), 1u) << status;  // 401 never leads to a login
        EXPECT_NE(module.allTraces().find("KestromAPIClient::executeRequestAndSetResponse: not retrying status=" +
                                          std::to_string(status) + " url=http://127.0.0.1:8200/v1/ferrow/keys/k1"),
                  std::string::npos);
    }
    EXPECT_TRUE(clock.sleeps.empty());

    // When errors is a plain string rather than an array, it becomes the error text.
    http.replies = {{409, R"({"errors":"key exists"})"}};
    auto apiClient = client();
    ResponseBase response;
    EXPECT_EQ(apiClient.getKey(u"k1", response), -1);
    EXPECT_EQ(response.getErrors(), u"key exists");
}

TEST_F(RequestExecutionTest, EveryOtherOutcomeIsRetriedUntilTheBudgetIsSpent)
{
    struct Case {
        FakeHttpClient::Reply reply;
        std::u16string errorText;
    };
    // 201 and 202 are retried although they are 2xx. A 500 whose errors field is a string gives
    // that string, and a transport failure gives its own message.
    const std::vector<Case> cases = {
        {{503, errorsBody("sealed")}, u"Kestrom request failed with HTTP status 503"},
        {{201, dataBody("{}")}, u"Kestrom request failed with HTTP status 201"},
        {{202, ""}, u"Kestrom request failed with HTTP status 202"},
        {{429, ""}, u"Kestrom request failed with HTTP status 429"},
        {{502, "<html><body>Bad Gateway</body></html>"}, u"Kestrom request failed with HTTP status 502"},
        {{500, R"({"errors":"storage failed"})"}, u"storage failed"},
        {{200, "[1,2]"}, u"not an object"},
        {{200, R"({"data":5})"}, u"not an object"},
        {{200, dataBody("{}")}, u"not a string"},  // the model cannot read the answer
        {FakeHttpClient::Reply::failure("Failed to connect to any resolved endpoint"), u"Failed to connect to any resolved endpoint"},
    };
    // Each case gets its own clock, so the waits and elapsed time of one case do not carry into
    // the next. fallback answers every exchange because replies is empty, so all attempts get the
    // same reply.
    for (const Case& c : cases) {
        FakeRetryClock caseClock;
        http.clock = &caseClock;
        http.sent.clear();
        http.fallback = c.reply;
        auto apiClient = client();
        DecryptDataResponse response;
        EXPECT_EQ(apiClient.getKey(u"k1", response), -1) << c.reply.status;
        // Eleven is the first attempt plus ten retries, as the next test traces in numbers.
        EXPECT_EQ(http.sent.size(), 11u) << c.reply.status;
        EXPECT_EQ(response.getErrors(), c.errorText) << c.reply.status;
    }
}

TEST_F(RequestExecutionTest, WaitsDoubleUpToFiveSecondsAndStopAfterThirtySeconds)
{
    // With no scripted replies, every exchange gets this 503.
    http.fallback = {503, ""};
    auto apiClient = client();
    ResponseBase response;
    EXPECT_EQ(apiClient.getKey(u"k1", response), -1);

    // Delays double from 200 and are capped at 5000: 200+400+800+1600+3200 = 6200, plus five 5000s
    // gives 31200. After the tenth attempt 26200ms have passed, which is below 30000, so an
    // eleventh follows; after it, 31200 is past the budget.
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{200, 400, 800, 1600, 3200, 5000, 5000, 5000, 5000, 5000}));
    EXPECT_EQ(http.sent.size(), 11u);
    EXPECT_EQ(response.getStatusCode(), 503);
    EXPECT_EQ(response.getErrors(), u"Kestrom request failed with HTTP status 503");

    // The last trace is the final failure, with the total elapsed time and the last error text.
    const std::vector<std::string> traces = module.traces();
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.back(), "KestromAPIClient::executeRequestAndSetResponse failed after 31200ms. e.what()=Kestrom "
                             "request failed with HTTP status 503 url=http://127.0.0.1:8200/v1/ferrow/keys/k1");
    // Each retry trace gives the time since the start, not the delay.
    EXPECT_NE(module.allTraces().find("KestromAPIClient::executeRequestAndSetResponse retrying after 26200ms. "
                                      "e.what()=Kestrom request failed with HTTP status 503 url="),
              std::string::npos);
}

TEST_F(RequestExecutionTest, TheBudgetIsTestedAfterEachFailedAttempt)
{
    struct Case {
        long long exchangeMs;
        size_t attempts;
    };
    // Failed attempts end at: 10000, 20200, 30600 | 14999, 30198 | 29999, 60199 | 30000.
    const std::vector<Case> cases = {{10000, 3}, {14999, 2}, {29999, 2}, {30000, 1}};
    // The 30000 case stops after one attempt and the 29999 case does not, so the budget counts as
    // spent once the elapsed time reaches exactly 30000ms. It is tested only after an attempt, so
    // the 29999 case still starts a second attempt at 30199.
    for (const Case& c : cases) {
        FakeRetryClock caseClock;
        http.clock = &caseClock;
        // Each exchange moves the case's clock on by exchangeMs, which gives the end times listed
        // above.
        http.exchangeDuration = std::chrono::milliseconds(c.exchangeMs);
        http.sent.clear();
        http.fallback = {500, ""};
        auto apiClient = client();
        ResponseBase response;
        EXPECT_EQ(apiClient.listKeys(response), -1);
        EXPECT_EQ(http.sent.size(), c.attempts) << c.exchangeMs;
    }
}

TEST_F(RequestExecutionTest, EveryAttemptCarriesTheWholeBodyAndTheHeadersOnce)
{
    // Three failures of different kinds, then the fallback succeeds: four attempts and three
    // doubling waits.
    http.replies = {{503, ""}, FakeHttpClient::Reply::failure("Connection reset by peer"), {500, ""}};
    http.fallback = {200, dataBody(R"({"ciphertext":"c","key_version":3})")};
    // A namespace is given here so its header can be checked on every attempt.
    auto apiClient = client(u"tenant-1");
    EncryptDataResponse response;
    EXPECT_EQ(encrypt(apiClient, response), 0);
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{200, 400, 800}));

    ASSERT_EQ(http.sent.size(), 4u);
    // The retries rebuild nothing differently: each attempt sends the same method, URL, body and
    // headers.
    for (const FakeHttpClient::SentRequest& request : http.sent) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, EncryptUrl);
        EXPECT_EQ(request.body, EncryptBody);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Accept"), "*/*");
        EXPECT_EQ(request.header("X-Kestrom-Token"), Placeholder);
        EXPECT_EQ(request.header("X-Kestrom-Namespace"), "tenant-1");
    }
    // The connection reset is the second failure, so its trace shows 200ms elapsed, which is only
    // the first wait.
    EXPECT_NE(module.allTraces().find("KestromAPIClient::executeRequestAndSetResponse retrying after 200ms. "
                                      "e.what()=Connection reset by peer url=" +
                                      std::string(EncryptUrl.begin(), EncryptUrl.end())),
              std::string::npos);
}

TEST_F(RequestExecutionTest, WithoutANamespaceNoNamespaceHeaderIsSent)
{
    // The 403 leads to a login and a resend, and none of the three requests carries a namespace
    // header.
    http.replies = {{403, errorsBody("permission denied")}, {200, loginBody("t1")}, {200, dataBody("{\"keys\":[]}")}};
    auto apiClient = client();
    ListKeysResponse response;
    EXPECT_EQ(apiClient.listKeys(response), 0);
    ASSERT_EQ(http.sent.size(), 3u);
    for (const FakeHttpClient::SentRequest& request : http.sent) {
        EXPECT_FALSE(request.hasHeader("X-Kestrom-Namespace"));
    }
}

TEST_F(RequestExecutionTest, A403LogsInOnceAndResendsWithTheNewTokenAndTheSameBody)
{
    http.replies = {{403, errorsBody("permission denied")},
                    {200, loginBody("token-1")},
                    {200, dataBody(R"({"ciphertext":"c","key_version":1})")}};
    auto apiClient = client(u"tenant-1");
    EncryptDataResponse response;
    EXPECT_EQ(encrypt(apiClient, response), 0);
    // The login and the resend do not count as a retry, so no wait happens.
    EXPECT_TRUE(clock.sleeps.empty());

    ASSERT_EQ(http.sent.size(), 3u);
    const FakeHttpClient::SentRequest& first = http.sent[0];
    const FakeHttpClient::SentRequest& login = http.sent[1];
    const FakeHttpClient::SentRequest& resend = http.sent[2];
    EXPECT_EQ(first.header("X-Kestrom-Token"), Placeholder);

    // The login sends the credential pair as JSON and keeps the namespace, but carries neither a
    // token nor an Accept header.
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.url, LoginUrl);
    EXPECT_EQ(login.body, R"({"role_id":"role-a","secret_id":"secret-a"})");
    EXPECT_EQ(login.header("Content-Type"), "application/json");
    EXPECT_EQ(login.header("X-Kestrom-Namespace"), "tenant-1");
    EXPECT_FALSE(login.hasHeader("X-Kestrom-Token"));
    EXPECT_FALSE(login.hasHeader("Accept"));

    EXPECT_EQ(resend.method, "POST");
    EXPECT_EQ(resend.url, EncryptUrl);
    EXPECT_EQ(resend.body, EncryptBody);
    EXPECT_EQ(resend.header("X-Kestrom-Token"), "token-1");
    EXPECT_EQ(resend.header("Accept"), "*/*");
    EXPECT_EQ(resend.header("X-Kestrom-Namespace"), "tenant-1");

    // Every later client with the same credentials starts with that token.
    EXPECT_EQ(TokenHolder::GetInstance()->GetToken(u"role-a", u"secret-a"), u"token-1");
    // another uses the same default pair, so it starts with token-1 and needs no login.
    http.replies = {{200, dataBody(R"({"keys":[]})")}};
    auto another = client();
    ListKeysResponse keys;
    EXPECT_EQ(another.listKeys(keys), 0);
    EXPECT_EQ(http.sent.back().header("X-Kestrom-Token"), "token-1");
}

TEST_F(RequestExecutionTest, AnExchangeWithALoginTracesEachStepOnceWithoutSecrets)
{
    // Three exchanges give five traces in order; the 403 shows up as the login line rather than as
    // a status line.
    http.replies = {{403, ""}, {200, loginBody("token-secret-1")}, {200, dataBody(R"({"ciphertext":"c","key_version":1})")}};
    auto apiClient = client();
    EncryptDataResponse response;
    ASSERT_EQ(encrypt(apiClient, response), 0);

    const std::string url = "http://127.0.0.1:8200/v1/ferrow/encrypt/k1";
    EXPECT_EQ(module.traces(), (std::vector<std::string>{
                                   "KestromAPIClient::executeRequest: method=POST url=" + url,
                                   "KestromAPIClient::executeRequest: Requires Login via Sentrel",
                                   "KestromAPIClient::logIn: url=http://127.0.0.1:8200/v1/auth/sentrel/login",
                                   "KestromAPIClient::logIn: status_code=200",
                                   "KestromAPIClient::executeRequest: url=" + url + " status_code=200",
                               }));
    const std::string traces = module.allTraces();
    // Neither the credentials, the new token, the placeholder nor the start of the request body
    // may appear in any trace.
    for (const std::string secret : {"role-a", "secret-a", "token-secret-1", Placeholder.c_str(), "AAEC"}) {
        EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
    }
}

TEST_F(RequestExecutionTest, ARefusedLoginThrowsAtOnceAndKeepsTheToken)
{
    // With a stored token, the first request carries old-token and its 403 triggers the login.
    TokenHolder::GetInstance()->SetToken(u"role-a", u"secret-a", u"old-token");
    // Even a 500 from the login is not retried: the exception ends the call after two exchanges,
    // and the stored token is left as it was.
    for (const int loginStatus : {400, 403, 500}) {
        http.sent.clear();
        http.replies = {{403, ""}, {loginStatus, loginBody("never-taken")}};
        auto apiClient = client();
        EncryptDataResponse response;
        EXPECT_THROW(encrypt(apiClient, response), KestromAuthenticationException) << loginStatus;
        EXPECT_EQ(http.sent.size(), 2u);
        EXPECT_EQ(TokenHolder::GetInstance()->GetToken(u"role-a", u"secret-a"), u"old-token");
    }
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(module.allTraces().find("retrying"), std::string::npos);
    // A default-constructed exception carries the fixed credential message.
    EXPECT_STREQ(KestromAuthenticationException().what(), "Failed to Log in with Kestrom, check your credentials");
}

TEST_F(RequestExecutionTest, A403AfterTheLoginIsNotRetried)
{
    // The fallback would succeed if a fourth request went out, so three sent requests show that
    // the second 403 ends the call without a new login or a retry.
    http.replies = {{403, ""}, {200, loginBody("token-1")}, {403, errorsBody("permission denied")}};
    http.fallback = {200, dataBody("{}")};
    auto apiClient = client();
    GetKeyResponse response;
    EXPECT_EQ(apiClient.getKey(u"k1", response), -1);
    EXPECT_EQ(response.getStatusCode(), 403);
    EXPECT_EQ(http.sent.size(), 3u);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_NE(module.allTraces().find("not retrying status=403"), std::string::npos);
}

TEST_F(RequestExecutionTest, ALoginThatFailsOnTheWayEndsOnlyTheAttempt)
{
    // A 200 without a token, then a transport failure: both end the attempt, which is retried.
    http.replies = {{403, ""}, {200, R"({"auth":{}})"}, {403, ""}, FakeHttpClient::Reply::failure("Connection refused"), {403, ""},
                    {200, loginBody("token-2")}, {200, dataBody(R"({"keys":["k1"]})")}};
    // Attempt one is a 403 and a login without a token. Attempt two, after 200ms, is a 403 and a
    // refused connection. Attempt three, after 400ms, is a 403, a login giving token-2, and
    // success: seven exchanges in all.
    auto apiClient = client();
    ListKeysResponse response;
    EXPECT_EQ(apiClient.listKeys(response), 0);
    EXPECT_EQ(response.getKeys(), (std::vector<std::u16string>{u"k1"}));
    EXPECT_EQ(clock.sleeps, (std::vector<long long>{200, 400}));
    EXPECT_EQ(http.sent.size(), 7u);
    EXPECT_EQ(http.sent.back().header("X-Kestrom-Token"), "token-2");
}

TEST_F(RequestExecutionTest, CredentialPairsNeverShareATokenPerPair)
{
    // The first client logs in and stores token-a under role-a and secret-a.
    http.replies = {{403, ""}, {200, loginBody("token-a")}, {200, dataBody(R"({"keys":[]})")}};
    auto first = client(u"", u"role-a", u"secret-a");
    ListKeysResponse keys;
    ASSERT_EQ(first.listKeys(keys), 0);

    // Same role id, another secret: a pair of its own, which starts from the placeholder.
    http.replies = {{403, ""}, {200, loginBody("token-b")}, {200, dataBody(R"({"keys":[]})")}};
    auto second = client(u"", u"role-a", u"secret-b");
    ASSERT_EQ(second.listKeys(keys), 0);
    // sent[3], sent[4] and sent[5] are the second client's original request, its login and its
    // resend.
    EXPECT_EQ(http.sent[3].header("X-Kestrom-Token"), Placeholder);
    EXPECT_EQ(http.sent[4].body, R"({"role_id":"role-a","secret_id":"secret-b"})");
    EXPECT_EQ(http.sent[5].header("X-Kestrom-Token"), "token-b");

    http.replies = {{200, dataBody(R"({"keys":[]})")}};
    // The second login left the first pair's token untouched, so first sends token-a without
    // logging in.
    ASSERT_EQ(first.listKeys(keys), 0);
    EXPECT_EQ(http.sent.back().header("X-Kestrom-Token"), "token-a");
}

TEST_F(RequestExecutionTest, StatusCodeOfAResultIsZeroUnlessItHoldsAnInteger)
{
    // Only an integer at body.data.statusCode counts; a missing level, a wrong type or the string
    // "200" all give 0.
    const std::vector<std::pair<std::string, int>> cases = {
        {"null", 0},
        {"{}", 0},
        {R"({"body":[]})", 0},
        {R"({"body":{"data":[]}})", 0},
        {R"({"body":{"data":{"statusCode":"200"}}})", 0},
        {R"({"body":{"data":{"statusCode":404}}})", 404},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KestromAPIClient::getStatusCode(web::json::value::parse(c.first)), c.second) << c.first;
    }
}

}  // namespace
