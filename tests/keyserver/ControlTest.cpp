// The test controls of ekm-keyserver: scripted faults (status, non-JSON body, delay, drop) and the
// log of requests as they were received.

#include "KeyServerSuite.h"

#include <gmock/gmock.h>

#include <chrono>

namespace {

using ::testing::HasSubstr;
using web::json::value;

// SetUp clears both the faults and the request log so each test starts from none; TearDown clears
// the faults again, so a fault a test left unused cannot answer later tests.
class ControlTest : public KeyServerSuite {
protected:
    void SetUp() override
    {
        server().clearFaults();
        server().clearRequests();
    }
    void TearDown() override { server().clearFaults(); }
};

TEST_F(ControlTest, StatusFaultAnswersTheMatchingRequestsForItsCountThenTheServerAnswersAgain)
{
    const ApiCaller api = loggedIn();
    // The prefix is matched against the raw path with its leading "/", unlike the relative paths
    // ApiCaller takes.
    server().addFault(value::parse(
        R"({"method":"LIST","path_prefix":"/v1/ferrow/keys","count":2,"status":503,"body":{"errors":["busy"]}})"));

    // Another method on the same path is not taken.
    EXPECT_EQ(api.getKey("absent").status, 404);
    // faults() reports the remaining count, which is still 2 here because the GET did not match
    // the method; after two matching LISTs the fault is gone.
    EXPECT_EQ(server().faults().at(0).at("count").as_integer(), 2);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const Answer faulted = api.listKeys();
        EXPECT_EQ(faulted.status, 503);
        EXPECT_EQ(faulted.json.serialize(), R"({"errors":["busy"]})");
    }
    EXPECT_EQ(server().faults().size(), 0u);
    EXPECT_EQ(api.listKeys().status, 200);
}

TEST_F(ControlTest, FaultsComeBeforeTheTokenCheckAndTakeTheLoginToo)
{
    server().addFault(value::parse(R"({"path_prefix":"/v1/auth/","status":500})"));
    // The first login meets the 500 fault and logIn throws; this fault has no count, yet the
    // second login succeeds, so a fault without a count answers only one request.
    EXPECT_THROW(server().logIn(roleId, secretId), std::runtime_error);
    EXPECT_NO_THROW(server().logIn(roleId, secretId));

    // A status fault answers even a request that has no token at all.
    server().addFault(value::parse(R"({"status":429,"body":{"errors":"slow down"}})"));
    const Answer faulted = ApiCaller(server()).listKeys();
    EXPECT_EQ(faulted.status, 429);
    EXPECT_EQ(faulted.json.at("errors").as_string(), "slow down");
}

TEST_F(ControlTest, PathPrefixIsComparedWithTheRawPath)
{
    const ApiCaller api = loggedIn();
    // The prefix holds "%2F", and the name "a/b" is sent encoded as "a%2Fb", so only that request
    // matches; the path is not decoded before the comparison.
    server().addFault(value::parse(R"({"path_prefix":"/v1/ferrow/keys/a%2F","status":502})"));
    EXPECT_EQ(api.getKey("ab").status, 404);
    EXPECT_EQ(api.getKey("a/b").status, 502);
}

TEST_F(ControlTest, NonJsonFaultAnswersItsTextWithItsContentType)
{
    const ApiCaller api = loggedIn();
    server().addFault(value::parse(R"({"kind":"non_json","status":502,"body":"<html>gateway</html>"})"));
    const Answer faulted = api.listKeys();
    EXPECT_EQ(faulted.status, 502);
    EXPECT_EQ(faulted.text, "<html>gateway</html>");
    EXPECT_THAT(faulted.contentType, HasSubstr("text/html"));
    EXPECT_TRUE(faulted.json.is_null());
}

TEST_F(ControlTest, DelayFaultAnswersNormallyAfterTheDelay)
{
    const ApiCaller api = loggedIn();
    server().addFault(value::parse(R"({"kind":"delay","delay_ms":400})"));
    const auto start = std::chrono::steady_clock::now();
    const Answer delayed = api.listKeys();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(delayed.status, 200);
    EXPECT_TRUE(delayed.json.at("data").has_array_field("keys"));
    // The time is measured around the whole exchange, so it can only be at least the delay; no
    // upper bound is checked.
    EXPECT_GE(waited, std::chrono::milliseconds(400));
}

TEST_F(ControlTest, DropFaultNeverAnswersSoTheClientGivesUp)
{
    server().addFault(value::parse(R"({"kind":"drop","method":"LIST"})"));
    web::http::client::http_client_config config = server().clientConfig();
    // The one-second timeout bounds how long the test waits on the request that is never answered.
    config.set_timeout(std::chrono::seconds(1));
    web::http::client::http_client client(server().baseUrl(), config);
    EXPECT_THROW(client.request("LIST", "v1/ferrow/keys").get(), web::http::http_exception);

    // The drop fault was used up by the single request, so the next LIST is answered normally.
    EXPECT_EQ(loggedIn().listKeys().status, 200);
}

TEST_F(ControlTest, FaultDescriptionsThatCannotBeFollowedAreRefused)
{
    const ApiCaller anonymous(server());
    // Each description breaks one rule: not an object, an unknown kind, a count of zero or a
    // string count, a status of 99 or 600, a method that is not a string, a negative delay, a
    // non_json body that is not text, and text that is not JSON.
    const std::vector<std::string> descriptions = {
        R"([])", R"({"kind":"explode"})", R"({"count":0})", R"({"count":"2"})", R"({"status":99})",
        R"({"status":600})", R"({"method":5})", R"({"kind":"delay","delay_ms":-1})",
        R"({"kind":"non_json","body":{"not":"text"}})", "not json",
    };
    for (const auto& description : descriptions) {
        const Answer answer = anonymous.sendText("POST", "_control/faults", description);
        EXPECT_EQ(answer.status, 400) << description;
        EXPECT_TRUE(answer.json.has_array_field("errors")) << description;
    }
    EXPECT_EQ(server().faults().size(), 0u);
}

TEST_F(ControlTest, RequestLogHoldsEachRequestAsReceived)
{
    const std::string token = server().logIn(roleId, secretId, "team");
    // The log is cleared after the login, so only the two requests below are recorded.
    server().clearRequests();

    web::http::client::http_client client(server().baseUrl(), server().clientConfig());
    web::http::http_request request(web::http::methods::POST);
    // The name segment carries an encoded "/", "?" and "=", so the log shows the path kept
    // undecoded and split from the real query at the first unencoded "?".
    request.set_request_uri("v1/ferrow/encrypt/a%2Fb%3Fversion%3D3?key_version=2&x=a%20b");
    request.headers().add("X-Kestrom-Token", token);
    request.headers().add("X-Kestrom-Namespace", "team");
    request.headers().add("X-Repeated", "one");
    request.headers().add("X-Repeated", "two");
    request.set_body(std::string(R"({"plaintext":"AAEC"})"), "application/json");
    client.request(request).get();
    ApiCaller(server()).send("DELETE", "v1/ferrow/keys/k");

    const value log = server().requests();
    ASSERT_EQ(log.size(), 2u);
    const value& entry = log.at(0);
    EXPECT_EQ(entry.at("method").as_string(), "POST");
    EXPECT_EQ(entry.at("path").as_string(), "/v1/ferrow/encrypt/a%2Fb%3Fversion%3D3");
    EXPECT_EQ(entry.at("query").as_string(), "key_version=2&x=a%20b");
    EXPECT_EQ(entry.at("body").as_string(), R"({"plaintext":"AAEC"})");
    const value& headers = entry.at("headers");
    EXPECT_EQ(headers.at("X-Kestrom-Token").as_string(), token);
    EXPECT_EQ(headers.at("X-Kestrom-Namespace").as_string(), "team");
    EXPECT_EQ(headers.at("Content-Type").as_string(), "application/json");
    // http_listener joins a repeated header into one value: a header sent twice shows as "v1, v2".
    EXPECT_EQ(headers.at("X-Repeated").as_string(), "one, two");

    EXPECT_EQ(log.at(1).at("method").as_string(), "DELETE");
    EXPECT_EQ(log.at(1).at("body").as_string(), "");
    // The second request goes through an anonymous caller, so no token header is sent, and the log
    // records none.
    EXPECT_FALSE(log.at(1).at("headers").has_field("X-Kestrom-Token"));

    server().clearRequests();
    EXPECT_EQ(server().requests().size(), 0u);
}

TEST_F(ControlTest, RequestLogKeepsABodyThatIsNotUtf8AsBase64)
{
    web::http::client::http_client client(server().baseUrl(), server().clientConfig());
    web::http::http_request request(web::http::methods::POST);
    request.set_request_uri("v1/ferrow/keys/binary");
    // The byte 0xff cannot occur in UTF-8, so the log keeps this body as body_base64 instead of
    // body; its three bytes give four Base64 characters.
    request.set_body(std::vector<unsigned char>{0xff, 0x00, 0x41});
    client.request(request).get();

    const value log = server().requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log.at(0).has_field("body"));
    EXPECT_EQ(log.at(0).at("body_base64").as_string(), "/wBB");
}

TEST_F(ControlTest, ControlRequestsAreNotLoggedAndUnknownControlsAre404)
{
    const ApiCaller anonymous(server());
    EXPECT_EQ(anonymous.send("GET", "_control/nothing").status, 404);
    EXPECT_EQ(anonymous.send("PUT", "_control/requests").status, 405);
    // faults() is itself a control request sent just before the log is read, and the log stays
    // empty, so control requests are not recorded, the two above included.
    server().faults();
    EXPECT_EQ(server().requests().size(), 0u);
}

} // namespace
