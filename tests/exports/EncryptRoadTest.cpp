// The road of one SqlCryptEncrypt as the key server sees it: a fresh module carries no token, so its
// first request carries the placeholder, is refused, and the session's credentials log in once before
// the same request goes again; a key found once is found in the key cache from then on, and an
// encryption is then a single request.
#include <algorithm>

#include <cpprest/asyncrt_utils.h>
#include <cpprest/json.h>

#include "ExportsFixture.h"

namespace {

using web::json::value;

// value::parse and at() throw if the body is not JSON or has no "plaintext" member, which fails
// the test at this point.
std::string plaintextMemberOf(const LoggedRequest& request)
{
    return value::parse(request.body).at("plaintext").as_string();
}

// The text's raw bytes in base64, as the test expects to find them in the module's encrypt request
// body.
std::string base64Of(const std::string& text)
{
    return utility::conversions::to_base64(std::vector<unsigned char>(text.begin(), text.end()));
}

class EncryptRoadTest : public ExportsTest {};

TEST_F(EncryptRoadTest, FirstEncryptionLogsInOnceThenTheCacheLeavesOneRequestPerEncryption)
{
    // The trace text counted later in this test is only produced with enableTrace on.
    load(R"("enableTrace":true)");
    // The key is made through the administrator, whose requests moduleRequests() leaves out. Index
    // 1 picks version 1's public key.
    const Thumbprint payroll = thumbprintOf(admin.createKey("payroll").at(1));
    SessionRecord session = openSession();
    // The log is cleared after openSession, so the list below holds only the first encryption's
    // requests.
    clearRequests();
    recorder->clear();

    std::vector<unsigned char> first;
    ASSERT_EQ(EkmResult::Success, encrypt(session, payroll, bytesOf("first secret"), first));
    // "kestrom:" is 8 characters and "v1:" is 3, which makes the 11-byte prefix checked here.
    EXPECT_EQ("kestrom:v1:", std::string(first.begin(), first.begin() + 11));
    auto requests = moduleRequests();
    ASSERT_EQ((std::vector<std::string>{"LIST /v1/ferrow/keys", "POST /v1/auth/sentrel/login", "LIST /v1/ferrow/keys",
                                        "GET /v1/ferrow/keys/payroll", "POST /v1/ferrow/encrypt/payroll"}),
              moduleRequestLines());
    // value_or("") turns a missing header into an empty string, so the checks below catch an
    // absent token as well as an empty one.
    const std::string placeholder = requests[0].token.value_or("");
    const std::string token = requests[2].token.value_or("");
    EXPECT_FALSE(placeholder.empty());
    EXPECT_FALSE(token.empty());
    EXPECT_NE(placeholder, token);
    EXPECT_FALSE(requests[1].token.has_value()) << "the login carries no token";
    const value login = value::parse(requests[1].body);
    EXPECT_EQ(utf8(payrollRole.roleId), login.at("role_id").as_string());
    EXPECT_EQ(utf8(payrollRole.secretId), login.at("secret_id").as_string());
    // The retried LIST must be the refused request sent again unchanged.
    EXPECT_EQ(requests[0].body, requests[2].body);
    EXPECT_EQ(token, requests[3].token);
    EXPECT_EQ(token, requests[4].token);
    EXPECT_EQ(base64Of("first secret"), plaintextMemberOf(requests[4]));
    const auto traces = recorder->texts(2000);
    // Exactly one login trace, although two requests went out without a usable token.
    EXPECT_EQ(1, std::count(traces.begin(), traces.end(), "KestromAPIClient::executeRequest: Requires Login via Sentrel"));
    // The recorder was cleared before this encryption, so this count covers it alone.
    EXPECT_EQ(1u, recorder->withId(1013).size());

    // The lookup found the key: key_cache.json names it, and the next encryption asks the server once.
    const value cache = value::parse(data.readFile("key_cache.json"));
    // The entry is keyed by the key's name, and its thumbprint is compared in guidTextOf's text
    // form.
    EXPECT_EQ(guidTextOf(payroll), cache.at("cachedKeys").at("payroll").at("thumbprint").as_string());
    clearRequests();
    std::vector<unsigned char> second;
    ASSERT_EQ(EkmResult::Success, encrypt(session, payroll, bytesOf("second secret"), second));
    requests = moduleRequests();
    ASSERT_EQ((std::vector<std::string>{"POST /v1/ferrow/encrypt/payroll"}), moduleRequestLines());
    EXPECT_EQ(token, requests[0].token);
    EXPECT_EQ(base64Of("second secret"), plaintextMemberOf(requests[0]));

    // A token the server no longer honours: the refused request goes again, body and all, after one login.
    server.revokeTokens();
    clearRequests();
    std::vector<unsigned char> third;
    ASSERT_EQ(EkmResult::Success, encrypt(session, payroll, bytesOf("third secret"), third));
    requests = moduleRequests();
    ASSERT_EQ((std::vector<std::string>{"POST /v1/ferrow/encrypt/payroll", "POST /v1/auth/sentrel/login",
                                        "POST /v1/ferrow/encrypt/payroll"}),
              moduleRequestLines());
    EXPECT_EQ(token, requests[0].token);
    EXPECT_NE(token, requests[2].token);
    EXPECT_EQ(requests[0].body, requests[2].body);
    EXPECT_EQ(base64Of("third secret"), plaintextMemberOf(requests[2]));
    // The recorder has not been cleared since before the first encryption, so this count spans all
    // three encryptions.
    EXPECT_EQ(3u, recorder->withId(1013).size());

    // Decrypting the first and second ciphertexts also checks that they stay usable after the
    // token change.
    const std::pair<std::vector<unsigned char>*, std::string> ciphertexts[] = {
        {&first, "first secret"}, {&second, "second secret"}, {&third, "third secret"}};
    for (const auto& [ciphertext, expected] : ciphertexts) {
        std::vector<unsigned char> plaintext;
        ASSERT_EQ(EkmResult::Success, decrypt(session, payroll, *ciphertext, plaintext));
        EXPECT_EQ(expected, std::string(plaintext.begin(), plaintext.end()));
    }
}

// Namespace and mount paths come from config.json into every request, the login included.
class ConfiguredPathsTest : public ExportsTest {
protected:
    // This fixture starts the server with its own options instead of the default serverOptions().
    ConfiguredPathsTest() : ExportsTest(mountedServer()) {}

    static KeyServerProcess::Options mountedServer()
    {
        KeyServerProcess::Options options = serverOptions();
        // These mount paths match the ones this test puts in config.json, so the paths the module
        // builds are served by the server.
        options.arguments = {"--ferrow-mount", "kms/ferrow", "--sentrel-mount", "team-login"};
        return options;
    }
};

TEST_F(ConfiguredPathsTest, NamespaceAndMountsReachEveryRequest)
{
    // Each member goes into config.json exactly as written, after the base URL.
    load(R"("namespace":"team-a","ferrowMountPath":"kms/ferrow","sentrelMountPath":"team-login")");
    SessionRecord session = openSession();
    const Thumbprint key = createKey(session, u"ledger");
    std::vector<unsigned char> ciphertext;
    std::vector<unsigned char> plaintext;
    ASSERT_EQ(EkmResult::Success, encrypt(session, key, bytesOf("entry"), ciphertext));
    ASSERT_EQ(EkmResult::Success, decrypt(session, key, ciphertext, plaintext));
    EXPECT_EQ("entry", std::string(plaintext.begin(), plaintext.end()));

    // The first POST to create the key goes out, is refused, and is sent again after the login
    // under the configured mount. Every later path carries "kms/ferrow", the configured mount.
    EXPECT_EQ((std::vector<std::string>{"POST /v1/kms/ferrow/keys/ledger", "POST /v1/auth/team-login/login",
                                        "POST /v1/kms/ferrow/keys/ledger", "GET /v1/kms/ferrow/keys/ledger",
                                        "LIST /v1/kms/ferrow/keys", "GET /v1/kms/ferrow/keys/ledger",
                                        "POST /v1/kms/ferrow/encrypt/ledger", "POST /v1/kms/ferrow/decrypt/ledger"}),
              moduleRequestLines());
    for (const LoggedRequest& request : moduleRequests()) {
        // "(none)" stands in for a missing namespace header, so a failure shows which request,
        // named by line(), lacked it.
        EXPECT_EQ("team-a", request.space.value_or("(none)")) << request.line();
    }
}

}  // namespace
