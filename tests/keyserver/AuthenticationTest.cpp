// The Sentrel login of ekm-keyserver and its tokens: which credentials log in, what a request
// without a valid token gets, and how tokens belong to one namespace until they are revoked.

#include "KeyServerSuite.h"

#include <gmock/gmock.h>

namespace {

using web::json::value;

const std::string loginPath = "v1/auth/sentrel/login";

value loginBody(const std::string& roleId, const std::string& secretId)
{
    value body = value::object();
    body["role_id"] = value::string(roleId);
    body["secret_id"] = value::string(secretId);
    return body;
}

// The whole body is compared after serialize, so the answer must carry exactly this one error and
// no other field.
void expectPermissionDenied(const Answer& answer)
{
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.json.serialize(), R"({"errors":["permission denied"]})");
}

class AuthenticationTest : public KeyServerSuite {};

TEST_F(AuthenticationTest, KnownCredentialsGetAFreshTokenAtEveryLogin)
{
    const ApiCaller anonymous(server());
    // Both logins go through the same caller with no headers, so any difference between the two
    // tokens comes from the server.
    const Answer first = anonymous.send("POST", loginPath, loginBody(roleId, secretId));
    const Answer second = anonymous.send("POST", loginPath, loginBody(roleId, secretId));
    ASSERT_EQ(first.status, 200) << first.text;
    ASSERT_EQ(second.status, 200) << second.text;
    const std::string firstToken = first.json.at("auth").at("client_token").as_string();
    const std::string secondToken = second.json.at("auth").at("client_token").as_string();
    EXPECT_FALSE(firstToken.empty());
    EXPECT_NE(firstToken, secondToken);
    // Each token is used only after both were issued, which shows a new login leaves the earlier
    // token valid.
    EXPECT_EQ(ApiCaller(server(), firstToken).listKeys().status, 200);
    EXPECT_EQ(ApiCaller(server(), secondToken).listKeys().status, 200);
}

TEST_F(AuthenticationTest, LoginsThatDoNotNameAKnownPairAreRefusedWith400)
{
    const ApiCaller anonymous(server());
    // Each pair is a description and a raw body sent through sendText, so malformed JSON and
    // fields of the wrong type reach the server as written; the description names the failing case
    // in the output.
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"wrong secret", loginBody(roleId, "not-the-secret").serialize()},
        {"unknown role", loginBody("someone-else", secretId).serialize()},
        {"swapped", loginBody(secretId, roleId).serialize()},
        {"empty pair", loginBody("", "").serialize()},
        {"no secret_id", R"({"role_id":"suite-role"})"},
        {"secret_id not a string", R"({"role_id":"suite-role","secret_id":7})"},
        {"empty object", "{}"},
        {"not JSON", "role_id=suite-role"},
    };
    for (const auto& body : bodies) {
        const Answer answer = anonymous.sendText("POST", loginPath, body.second);
        EXPECT_EQ(answer.status, 400) << body.first;
        EXPECT_TRUE(answer.json.has_array_field("errors")) << body.first;
        EXPECT_FALSE(answer.json.has_field("auth")) << body.first;
    }
}

TEST_F(AuthenticationTest, RequestsWithoutATokenItIssuedAreRefusedWith403)
{
    const std::string known = server().logIn(roleId, secretId);
    // Besides an empty token, which makes ApiCaller leave the header out, and an invented one,
    // these are near misses of a real token: one extra character, and the first character dropped.
    const std::vector<std::string> tokens = {"", "made-up-token", known + "x", known.substr(1)};
    for (const auto& token : tokens) {
        SCOPED_TRACE("token \"" + token + "\"");
        const ApiCaller api(server(), token);
        expectPermissionDenied(api.listKeys());
        expectPermissionDenied(api.getKey("any"));
        expectPermissionDenied(api.createKey("any"));
        // Also a path that does not exist: the token comes first.
        expectPermissionDenied(api.send("GET", "v1/nowhere"));
    }
}

TEST_F(AuthenticationTest, TokensAndKeysBelongToTheirNamespace)
{
    const std::string spaceA = uniqueName("a");
    const std::string spaceB = uniqueName("b");
    // The token is issued for spaceA; the next three calls show it is refused under another
    // namespace header and under none, and that a token from a login without a namespace cannot
    // enter spaceA.
    const std::string tokenA = server().logIn(roleId, secretId, spaceA);
    const ApiCaller inA(server(), tokenA, spaceA);
    ASSERT_EQ(inA.createKey("shared-name").status, 200);

    expectPermissionDenied(ApiCaller(server(), tokenA, spaceB).listKeys());
    expectPermissionDenied(ApiCaller(server(), tokenA).listKeys());
    expectPermissionDenied(ApiCaller(server(), server().logIn(roleId, secretId), spaceA).listKeys());

    const ApiCaller inB = loggedIn(spaceB);
    EXPECT_EQ(inB.getKey("shared-name").status, 404);
    EXPECT_EQ(inB.listKeys().json.at("data").at("keys").size(), 0u);
    ASSERT_EQ(inB.createKey("shared-name").status, 200);
    // Both namespaces now hold a key with the same name, and their getKey texts differ, so B
    // created its own key rather than reading A's.
    EXPECT_NE(inA.getKey("shared-name").text, inB.getKey("shared-name").text);
}

TEST_F(AuthenticationTest, RevokedTokensAreRefusedUntilTheNextLogin)
{
    const ApiCaller before = loggedIn();
    ASSERT_EQ(before.listKeys().status, 200);
    // The caller keeps its old token across the revocation, so the next call shows that a token
    // issued before is refused, while a fresh login works.
    server().revokeTokens();
    expectPermissionDenied(before.listKeys());
    EXPECT_EQ(loggedIn().listKeys().status, 200);
}

TEST_F(AuthenticationTest, LoginTakesOnlyPost)
{
    const Answer answer = ApiCaller(server()).send("GET", loginPath);
    EXPECT_EQ(answer.status, 405);
}

} // namespace
