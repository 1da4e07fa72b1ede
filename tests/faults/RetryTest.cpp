// Answers that a busy, broken or slow key server gives, scripted for the encryption path through the
// server's fault controls or a relay that drops connections. A fault that ends within the 30-second
// budget costs retries and nothing else: the encryption succeeds with its body intact on every
// attempt. A fault that outlasts the budget fails the call with result 1 and the last failure's text.
#include <atomic>
#include <thread>

#include "DroppingProxy.h"
#include "FaultFixture.h"

namespace {

const char encryptPath[] = "/v1/ferrow/encrypt/payroll";

std::string withMembers(const std::string& fault, const std::string& members)
{
    return fault.substr(0, fault.size() - 1) + (fault.size() > 2 ? "," : "") + members + "}";
}

struct RecoverableFault {
    const char* name;
    const char* fault;    // JSON for the server's fault control, without method, path or count
    const char* failure;  // the failure the retry traces name; empty where the JSON library words it
};

const RecoverableFault recoverableFaults[] = {
    {"ServiceUnavailable", R"({"status":503})", "Kestrom request failed with HTTP status 503"},
    {"InternalServerError", R"({"status":500})", "Kestrom request failed with HTTP status 500"},
    {"GatewayTimeout", R"({"status":504})", "Kestrom request failed with HTTP status 504"},
    {"TooManyRequests", R"({"status":429,"body":{"errors":["rate limited"]}})",
     "Kestrom request failed with HTTP status 429"},
    {"AcceptedIsNoAnswer", R"({"status":202,"body":{}})", "Kestrom request failed with HTTP status 202"},
    {"ServerErrorText", R"({"status":503,"body":{"errors":"engine is sealed"}})", "engine is sealed"},
    {"HtmlErrorPage", R"({"kind":"non_json","status":502})", "Kestrom request failed with HTTP status 502"},
    {"HtmlWithStatus200", R"({"kind":"non_json","status":200})", ""},
    {"TruncatedJson", R"({"kind":"non_json","status":200,"body":"{\"data\":{\"ciphertext\":\"kes",)"
                      R"("content_type":"application/json"})", ""},
    {"DataIsAString", R"({"status":200,"body":{"data":"sealed"}})", ""},
    {"DataIsAnArray", R"({"status":200,"body":{"data":[1,2]}})", ""},
    {"BodyIsAnArray", R"({"status":200,"body":[{"data":{}}]})", ""},
    {"DataIsNull", R"({"status":200,"body":{"data":null}})", ""},
    {"CiphertextIsANumber", R"({"status":200,"body":{"data":{"ciphertext":5,"key_version":1}}})", ""},
};

void PrintTo(const RecoverableFault& fault, std::ostream* out) { *out << fault.name; }

class RecoverableFaultTest : public FaultTest, public testing::WithParamInterface<RecoverableFault> {};

TEST_P(RecoverableFaultTest, TwoFaultyAnswersCostTwoRetriesAndTheEncryptionSucceeds)
{
    loadOver(server.baseUrl());
    SessionRecord session = openSession();
    const Thumbprint key = readyKey(session, "payroll");
    addFault(withMembers(GetParam().fault, R"("method":"POST","path_prefix":"/v1/ferrow/encrypt/","count":2)"));

    std::vector<unsigned char> ciphertext;
    ASSERT_EQ(EkmResult::Success, encrypt(session, key, bytesOf("ledger line 1"), ciphertext));

    const std::vector<LoggedRequest> sent = requestsTo("/v1/ferrow/encrypt/");
    ASSERT_EQ(3u, sent.size()) << "one request per attempt";
    for (const LoggedRequest& request : sent) {
        EXPECT_EQ(encryptPath, request.path);
        EXPECT_EQ(sent[0].body, request.body) << "every attempt carries the whole body";
        EXPECT_EQ(sent[0].token, request.token);
    }
    EXPECT_EQ(sent.size(), moduleRequests().size()) << "nothing but the encryption was asked";
    EXPECT_EQ(0u, server.faults().size());

    const std::vector<std::string> retries = tracesStartingWith(retryingTrace);
    ASSERT_EQ(2u, retries.size());
    for (const std::string& trace : retries) {
        EXPECT_NE(std::string::npos, trace.find("ms. e.what()=" + std::string(GetParam().failure))) << trace;
        EXPECT_NE(std::string::npos, trace.find(" url=" + server.baseUrl() + encryptPath)) << trace;
    }
    EXPECT_LE(elapsedMsOf(retries[0]), elapsedMsOf(retries[1]));
    EXPECT_TRUE(tracesStartingWith(givenUpTrace).empty());
    EXPECT_EQ((std::vector<uint16_t>{1013}), eventIdsWithoutTraces());

    EXPECT_TRUE(decryptsTo(session, key, ciphertext, "ledger line 1"));
}

INSTANTIATE_TEST_SUITE_P(Answers, RecoverableFaultTest, testing::ValuesIn(recoverableFaults),
                         [](const testing::TestParamInfo<RecoverableFault>& info) { return info.param.name; });

// Statuses that retrying cannot mend end the call at the first answer.
TEST_F(FaultTest, RefusalsAreNotRetried)
{
    loadOver(server.baseUrl());
    SessionRecord session = openSession();
    const Thumbprint key = readyKey(session, "payroll");
    for (const int status : {400, 401, 404, 405, 409, 422}) {
        SCOPED_TRACE(status);
        addFault(R"({"method":"POST","path_prefix":"/v1/ferrow/encrypt/","status":)" + std::to_string(status) +
                 R"(,"body":{"errors":"refused by the test"}})");
        std::vector<unsigned char> ciphertext;
        EXPECT_EQ(EkmResult::Failure, encrypt(session, key, bytesOf("ledger line"), ciphertext));
        EXPECT_EQ(1u, requestsTo("/v1/ferrow/encrypt/").size());
        EXPECT_TRUE(tracesStartingWith(retryingTrace).empty());
        EXPECT_EQ((std::vector<std::string>{"KestromAPIClient::executeRequestAndSetResponse: not retrying status=" +
                                            std::to_string(status) + " url=" + server.baseUrl() + encryptPath}),
                  tracesStartingWith("KestromAPIClient::executeRequestAndSetResponse"));
        EXPECT_EQ((std::vector<std::string>{"Encrypt Error: refused by the test"}), recorder->texts(2001));
        EXPECT_TRUE(recorder->withId(1013).empty());
        clearLogs();
    }
    EXPECT_TRUE(roundTrips(session, key));
}

// A slow answer is waited for, not retried, and holds up no call on another thread: no lock is held
// across an exchange.
TEST_F(FaultTest, ASlowAnswerIsWaitedForAndHoldsUpNoOtherCall)
{
    loadOver(server.baseUrl());
    SessionRecord session = openSession();
    const Thumbprint slow = readyKey(session, "payroll");
    const Thumbprint fast = readyKey(session, "audit");
    addFault(R"({"kind":"delay","delay_ms":3000,"method":"POST","path_prefix":"/v1/ferrow/encrypt/payroll"})");

    std::atomic<int> finished{0};
    int slowPlace = 0;
    EkmResult slowResult = EkmResult::Failure;
    std::vector<unsigned char> slowCiphertext;
    std::thread slowCall([&] {
        slowResult = encrypt(session, slow, bytesOf("slow line"), slowCiphertext);
        slowPlace = ++finished;
    });
    // The slow request has reached the server once its fault is taken.
    while (server.faults().size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<unsigned char> fastCiphertext;
    const EkmResult fastResult = encrypt(session, fast, bytesOf("fast line"), fastCiphertext);
    const int fastPlace = ++finished;
    slowCall.join();

    EXPECT_EQ(EkmResult::Success, fastResult);
    EXPECT_EQ(EkmResult::Success, slowResult);
    EXPECT_EQ(1, fastPlace) << "the fast call did not wait for the slow one";
    EXPECT_EQ(2, slowPlace);
    EXPECT_EQ(1u, requestsTo("/v1/ferrow/encrypt/payroll").size()) << "a slow answer is not retried";
    EXPECT_TRUE(tracesStartingWith(retryingTrace).empty());
    EXPECT_EQ((std::vector<uint16_t>{1013, 1013}), eventIdsWithoutTraces());
    EXPECT_TRUE(decryptsTo(session, slow, slowCiphertext, "slow line"));
}

class DroppedConnectionTest : public FaultTest {
protected:
    DroppingProxy proxy{server.baseUrl()};
};

TEST_F(DroppedConnectionTest, DroppedConnectionsAreRetriedAndTheEncryptionArrivesOnce)
{
    loadOver(proxy.baseUrl());
    SessionRecord session = openSession();
    const Thumbprint key = readyKey(session, "payroll");
    proxy.dropNext(2, "POST /v1/ferrow/encrypt/");

    std::vector<unsigned char> ciphertext;
    ASSERT_EQ(EkmResult::Success, encrypt(session, key, bytesOf("ledger line 2"), ciphertext));

    EXPECT_EQ(2, proxy.dropped());
    const std::vector<LoggedRequest> sent = moduleRequests();
    ASSERT_EQ(1u, sent.size()) << "the dropped requests never reached the server";
    EXPECT_EQ("POST /v1/ferrow/encrypt/payroll", sent[0].line());
    const std::vector<std::string> retries = tracesStartingWith(retryingTrace);
    ASSERT_EQ(2u, retries.size());
    for (const std::string& trace : retries) {
        EXPECT_NE(std::string::npos, trace.find(" url=" + proxy.baseUrl() + encryptPath)) << trace;
        EXPECT_EQ(std::string::npos, trace.find("Kestrom request failed")) << "no answer, so no status: " << trace;
    }
    EXPECT_EQ((std::vector<uint16_t>{1013}), eventIdsWithoutTraces());
    EXPECT_TRUE(decryptsTo(session, key, ciphertext, "ledger line 2"));
}

// The login after a 403 is sent once; when its connection drops, the attempt that needed it fails
// and is retried as a whole, which logs in again.
TEST_F(DroppedConnectionTest, ADroppedLoginIsRetriedWithTheRequestThatNeededIt)
{
    loadOver(proxy.baseUrl());
    SessionRecord session = openSession();
    const Thumbprint key = readyKey(session, "payroll");
    server.revokeTokens();
    proxy.dropNext(1, "POST /v1/auth/sentrel/login");

    std::vector<unsigned char> ciphertext;
    ASSERT_EQ(EkmResult::Success, encrypt(session, key, bytesOf("ledger line 3"), ciphertext));

    EXPECT_EQ(1, proxy.dropped());
    EXPECT_EQ((std::vector<std::string>{"POST /v1/ferrow/encrypt/payroll", "POST /v1/ferrow/encrypt/payroll",
                                        "POST /v1/auth/sentrel/login", "POST /v1/ferrow/encrypt/payroll"}),
              moduleRequestLines());
    EXPECT_EQ(2u, tracesStartingWith(loginNeededTrace).size());
    EXPECT_EQ(1u, tracesStartingWith(retryingTrace).size());
    EXPECT_EQ((std::vector<uint16_t>{1013}), eventIdsWithoutTraces()) << "a dropped login is no refused login";
    EXPECT_TRUE(decryptsTo(session, key, ciphertext, "ledger line 3"));
}

// One of the two cases that wait out the real budget: 503 three times, then 500 until the module gives
// up. With answers that come at once the waits are 200, 400, 800, 1600, 3200 and then 5000 ms, so the
// eleventh attempt starts about 31.2 s after the first and its failure ends the call.
TEST_F(FaultTest, SlowBurstLongerThanTheBudgetFailsWithTheLastFailuresText)
{
    loadOver(server.baseUrl());
    SessionRecord session = openSession();
    const Thumbprint key = readyKey(session, "payroll");
    addFault(R"({"method":"POST","path_prefix":"/v1/ferrow/encrypt/","status":503,"count":3})");
    addFault(R"({"method":"POST","path_prefix":"/v1/ferrow/encrypt/","status":500,"count":1000})");

    std::vector<unsigned char> ciphertext;
    EXPECT_EQ(EkmResult::Failure, encrypt(session, key, bytesOf("ledger line 4"), ciphertext));

    const std::vector<LoggedRequest> sent = moduleRequests();
    ASSERT_EQ(11u, sent.size());
    for (const LoggedRequest& request : sent) {
        EXPECT_EQ("POST /v1/ferrow/encrypt/payroll", request.line());
        EXPECT_EQ(sent[0].body, request.body);
    }
    EXPECT_EQ((std::vector<std::string>{"Encrypt Error: Kestrom request failed with HTTP status 500"}),
              recorder->texts(2001));
    EXPECT_EQ((std::vector<uint16_t>{2001}), eventIdsWithoutTraces());
    EXPECT_EQ(10u, tracesStartingWith(retryingTrace).size());
    const std::vector<std::string> givenUp = tracesStartingWith(givenUpTrace);
    ASSERT_EQ(1u, givenUp.size());
    EXPECT_GE(elapsedMsOf(givenUp[0]), 30000);
    EXPECT_NE(std::string::npos,
              givenUp[0].find("ms. e.what()=Kestrom request failed with HTTP status 500 url=" + server.baseUrl() +
                              encryptPath))
        << givenUp[0];
    EXPECT_EQ((std::vector<std::string>{"KeyRepository::Encrypt apiResult=-1"}),
              tracesStartingWith("KeyRepository::Encrypt"));

    server.clearFaults();
    EXPECT_TRUE(roundTrips(session, key));
}

}  // namespace
