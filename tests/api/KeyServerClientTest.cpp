// The client against a real ekm-keyserver over loopback: every operation, the login, tokens per
// credential pair, namespaces, HTTPS, client-certificate requests, unreachable servers and a real
// retry. What the module sent is read back from the server's request log.
// GoogleTest comes first: cpprestsdk defines a macro U that its templates would trip over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cpprest/asyncrt_utils.h>
#include <cpprest/http_client.h>

#include "FakeRetryClock.h"
#include "KeyServerProcess.h"
#include "ModuleTraceSetup.h"
#include "Session.h"
#include "TestCertificateAuthority.h"
#include "api/KestromAPIClient.h"
#include "api/KestromAPIFactory.h"
#include "api/KestromAuthenticationException.h"
#include "api/TokenHolder.h"
#include "models/ConfigKeyPayload.h"
#include "models/CreateKeyPayload.h"
#include "models/DecryptDataPayload.h"
#include "models/DecryptDataResponse.h"
#include "models/EncryptDataPayload.h"
#include "models/EncryptDataResponse.h"
#include "models/GetKeyResponse.h"
#include "models/ListKeysResponse.h"
#include "models/ResponseBase.h"

namespace {

using web::json::value;

// These convert with cpprestsdk's own routines rather than with the module's checked
// TextConversion functions.
std::u16string utf16(const std::string& text) { return utility::conversions::utf8_to_utf16(text); }
std::string utf8(const std::u16string& text) { return utility::conversions::utf16_to_utf8(text); }

// Keeps only the low byte of each UTF-16 unit, matching text that holds one byte per character; a
// unit above 0xFF would lose its high byte. Example: u"AB" gives {0x41, 0x42}.
std::vector<uint8_t> bytesOf(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

// Sets one environment variable for a scope.
class ScopedVariable {
public:
    // Any earlier value is kept so the destructor can restore it, or remove the variable when none
    // was set.
    ScopedVariable(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (previous) {
            ::setenv(name, previous->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    // Points at the caller's string, which must outlive the guard; the tests pass literals.
    const char* name;
    std::optional<std::string> previous;
};

// The request log entries whose path starts with prefix.
std::vector<value> requestsTo(const KeyServerProcess& server, const std::string& prefix)
{
    std::vector<value> found;
    const value log = server.requests();
    for (const value& request : log.as_array()) {
        // rfind starting at position 0 matches only at the start, so this is a prefix test.
        // Example: the prefix "/v1/ferrow/keys" matches both "/v1/ferrow/keys" and
        // "/v1/ferrow/keys/k1".
        if (request.at("path").as_string().rfind(prefix, 0) == 0) {
            found.push_back(request);
        }
    }
    return found;
}

std::string headerOf(const value& request, const std::string& name)
{
    const value& headers = request.at("headers");
    for (const auto& header : headers.as_object()) {
        // Header names are compared without regard to case. The first match wins, and a header
        // that is missing reads as empty text.
        if (utility::details::str_iequal(header.first, name)) {
            return header.second.as_string();
        }
    }
    return "";
}

// Tells a header sent with an empty value apart from one never sent, which headerOf cannot do.
bool hasHeader(const value& request, const std::string& name)
{
    for (const auto& header : request.at("headers").as_object()) {
        if (utility::details::str_iequal(header.first, name)) {
            return true;
        }
    }
    return false;
}

class KeyServerClientTest : public ::testing::Test {
protected:
    // Runs before every test. The tests below expect each credential pair's first request to carry
    // NoLoginToken, so no token may carry over from an earlier test.
    void SetUp() override
    {
        TokenHolder::Initialize();
        module = std::make_unique<ModuleTraceSetup>();
    }

    // Two credential pairs the server accepts; tests that need separate tokens or namespaces use
    // one pair each.
    static KeyServerProcess::Options roles()
    {
        KeyServerProcess::Options options;
        options.roles = {{"role-a", "secret-a"}, {"role-b", "secret-b"}};
        return options;
    }

    // Builds a client directly from arguments, without the factory or the configuration store,
    // using the mount paths sentrel and ferrow.
    std::unique_ptr<KestromAPIClient> client(const KeyServerProcess& server, const std::u16string& kestromNamespace = u"",
                                             const std::u16string& roleId = u"role-a",
                                             const std::u16string& secretId = u"secret-a")
    {
        return std::make_unique<KestromAPIClient>(utf16(server.baseUrl()), kestromNamespace, u"sentrel", u"ferrow",
                                                  SentrelCredentials(roleId, secretId));
    }

    // Returns the client's result code, where 0 means success.
    static int createKey(KestromAPIClient& apiClient, const std::u16string& name)
    {
        CreateKeyPayload payload(u"RSA_2048");
        ResponseBase response;
        return apiClient.createKey(name, payload, response);
    }

    // Creates the key on an empty server, then finds it as the only listed key and reads it.
    static GetKeyResponse createAndFind(KestromAPIClient& apiClient, const std::u16string& name)
    {
        EXPECT_EQ(createKey(apiClient, name), 0);
        ListKeysResponse listed;
        EXPECT_EQ(apiClient.listKeys(listed), 0);
        EXPECT_EQ(listed.getKeys(), (std::vector<std::u16string>{name}));
        GetKeyResponse key;
        EXPECT_EQ(apiClient.getKey(name, key), 0);
        EXPECT_EQ(key.name, name);
        return key;
    }

    std::unique_ptr<ModuleTraceSetup> module;
};

TEST_F(KeyServerClientTest, ServesAFullKeyCycle)
{
    // createAndFind expects this server to start with no keys.
    KeyServerProcess server(roles());
    auto apiClient = client(server);
    const std::u16string name = u"payroll";
    const GetKeyResponse key = createAndFind(*apiClient, name);
    // The key was requested as RSA_2048 and comes back in the server's lower-case form.
    EXPECT_EQ(key.type, u"rsa-2048");
    EXPECT_EQ(key.latest_version, 1);
    const AsymmetricKeyVersion latest = key.getLatestKeyVersion();
    ASSERT_TRUE(latest.getIsValid());
    EXPECT_EQ(latest.getName(), name);
    EXPECT_EQ(latest.getPublicKey().rfind(u"-----BEGIN PUBLIC KEY-----", 0), 0u);

    // Includes zero, 0x80 and 0xFF so the round trip must carry arbitrary bytes, not just text.
    const std::vector<uint8_t> plaintext = {0x00, 0x01, 0x80, 0xFF, 'd', 'a', 't', 'a'};
    EncryptDataPayload toEncrypt(plaintext);
    EncryptDataResponse encrypted;
    ASSERT_EQ(apiClient->encryptData(name, toEncrypt, encrypted), 0);
    EXPECT_EQ(encrypted.key_version, 1);
    ASSERT_FALSE(encrypted.ciphertext.empty());

    // The host keeps the ciphertext text one byte per character and hands those bytes back.
    DecryptDataPayload toDecrypt(bytesOf(encrypted.ciphertext));
    DecryptDataResponse decrypted;
    // The version suffix on the name selects version 1 for the decryption.
    ASSERT_EQ(apiClient->decryptData(name + u"?version=1", toDecrypt, decrypted), 0);
    EXPECT_EQ(decrypted.plaintext, plaintext);

    // Deletion is enabled through configKey before the delete is attempted.
    ConfigKeyPayload allowDeletion(true);
    ResponseBase configured;
    ASSERT_EQ(apiClient->configKey(name, allowDeletion, configured), 0);
    ResponseBase deleted;
    ASSERT_EQ(apiClient->deleteKey(name + u"?version=1", deleted), 0);
    // The server answers a delete with 204 and no body, and the client still returns 0 for it.
    EXPECT_EQ(deleted.getStatusCode(), 204);

    GetKeyResponse gone;
    // After the delete, a read returns -1 and keeps the server's 404 in the response.
    EXPECT_EQ(apiClient->getKey(name, gone), -1);
    EXPECT_EQ(gone.getStatusCode(), 404);
}

TEST_F(KeyServerClientTest, EncryptsUnderTheVersionTheNameAsksFor)
{
    KeyServerProcess server(roles());
    auto apiClient = client(server);
    ASSERT_EQ(createKey(*apiClient, u"k1"), 0);

    // A second version, through the server's own rotate call.
    web::http::client::http_client raw(server.baseUrl(), server.clientConfig());
    // This raw request uses its own token from server.logIn, separate from the one TokenHolder
    // stores.
    web::http::http_request rotate(web::http::methods::POST);
    rotate.set_request_uri("v1/ferrow/keys/k1/rotate");
    rotate.headers().add("X-Kestrom-Token", server.logIn("role-a", "secret-a"));
    ASSERT_EQ(raw.request(rotate).get().status_code(), 200);

    EncryptDataPayload payload({'x'});
    EncryptDataResponse latest;
    // A name without a suffix encrypts under the latest version, 2; the ?version=1 suffix selects
    // version 1.
    ASSERT_EQ(apiClient->encryptData(u"k1", payload, latest), 0);
    EXPECT_EQ(latest.key_version, 2);
    EncryptDataResponse first;
    ASSERT_EQ(apiClient->encryptData(u"k1?version=1", payload, first), 0);
    EXPECT_EQ(first.key_version, 1);

    GetKeyResponse key;
    // The suffix does not narrow a read: latest_version is still 2 and both versions are returned.
    ASSERT_EQ(apiClient->getKey(u"k1?version=1", key), 0);
    EXPECT_EQ(key.latest_version, 2);
    EXPECT_EQ(key.getAllKeyVersions().size(), 2u);
    EXPECT_NE(key.getKeyVersion(u"1").getPublicKey(), key.getKeyVersion(u"2").getPublicKey());

    const std::vector<value> encryptions = requestsTo(server, "/v1/ferrow/encrypt/");
    ASSERT_FALSE(encryptions.empty());
    // The requested version travels as the key_version query parameter, not as part of the path.
    EXPECT_EQ(encryptions.back().at("query").as_string(), "key_version=1");
}

TEST_F(KeyServerClientTest, KeyNamesTravelAsOneSegment)
{
    KeyServerProcess server(roles());
    auto apiClient = client(server);
    // A slash, space, question mark, hash, percent sign and a non-ASCII letter all need escaping
    // inside a path segment.
    const std::u16string name = u"a/b c?#%\u00e9";
    createAndFind(*apiClient, name);

    const std::vector<value> reads = requestsTo(server, "/v1/ferrow/keys/");
    ASSERT_FALSE(reads.empty());
    // Every reserved character is percent-encoded and the é is sent as its two UTF-8 bytes, so the
    // whole name stays one path segment.
    EXPECT_EQ(reads.back().at("path").as_string(), "/v1/ferrow/keys/a%2Fb%20c%3F%23%25%C3%A9");
}

TEST_F(KeyServerClientTest, TheFirstRequestLogsInAndIsSentAgainWithTheSameBody)
{
    KeyServerProcess server(roles());
    auto apiClient = client(server, u"");
    ASSERT_EQ(createKey(*apiClient, u"k1"), 0);

    const std::vector<value> creations = requestsTo(server, "/v1/ferrow/keys/k1");
    const std::vector<value> logins = requestsTo(server, "/v1/auth/sentrel/login");
    // The first attempt goes out with the placeholder NoLoginToken and is refused. The module then
    // logs in and sends the request again, which gives two creations and one login.
    ASSERT_EQ(creations.size(), 2u);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(headerOf(creations[0], "X-Kestrom-Token"), "NoLoginToken");
    const std::string token = utf8(TokenHolder::GetInstance()->GetToken(u"role-a", u"secret-a"));
    EXPECT_NE(token, "NoLoginToken");
    // The repeated request carries the token now stored for this credential pair.
    EXPECT_EQ(headerOf(creations[1], "X-Kestrom-Token"), token);
    for (const value& creation : creations) {
        EXPECT_EQ(creation.at("method").as_string(), "POST");
        // Both attempts send the same body, with the payload's RSA_2048 written as rsa-2048.
        EXPECT_EQ(creation.at("body").as_string(), R"({"type":"rsa-2048"})");
        EXPECT_EQ(headerOf(creation, "Accept"), "*/*");
        EXPECT_EQ(headerOf(creation, "Content-Type"), "application/json");
        // With an empty namespace, no namespace header is sent at all.
        EXPECT_FALSE(hasHeader(creation, "X-Kestrom-Namespace"));
    }
    EXPECT_EQ(logins[0].at("body").as_string(), R"({"role_id":"role-a","secret_id":"secret-a"})");
    // The login request itself carries no token header.
    EXPECT_FALSE(hasHeader(logins[0], "X-Kestrom-Token"));

    // Revoked tokens are answered 403 again, and a new login replaces the stored token.
    server.revokeTokens();
    ListKeysResponse listed;
    ASSERT_EQ(apiClient->listKeys(listed), 0);
    // listKeys succeeds after a second login, and the token stored for the pair changes.
    EXPECT_NE(utf8(TokenHolder::GetInstance()->GetToken(u"role-a", u"secret-a")), token);
    EXPECT_EQ(requestsTo(server, "/v1/auth/sentrel/login").size(), 2u);
}

TEST_F(KeyServerClientTest, ARefusedLoginThrows)
{
    KeyServerProcess server(roles());
    auto apiClient = client(server, u"", u"role-a", u"wrong-secret");
    ListKeysResponse listed;
    // A refused login makes the call throw rather than return -1. The log then holds two requests:
    // the placeholder attempt and the failed login.
    EXPECT_THROW(apiClient->listKeys(listed), KestromAuthenticationException);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(KeyServerClientTest, CredentialPairsNeverShareAToken)
{
    KeyServerProcess server(roles());
    auto first = client(server, u"", u"role-a", u"secret-a");
    auto second = client(server, u"", u"role-b", u"secret-b");
    ListKeysResponse listed;
    ASSERT_EQ(first->listKeys(listed), 0);
    ASSERT_EQ(second->listKeys(listed), 0);

    const std::string tokenA = utf8(TokenHolder::GetInstance()->GetToken(u"role-a", u"secret-a"));
    const std::string tokenB = utf8(TokenHolder::GetInstance()->GetToken(u"role-b", u"secret-b"));
    EXPECT_NE(tokenA, tokenB);

    std::vector<std::string> sentTokens;
    for (const value& request : requestsTo(server, "/v1/ferrow/keys")) {
        sentTokens.push_back(headerOf(request, "X-Kestrom-Token"));
    }
    // Each client first sends the placeholder, then, after its own login, its own pair's token.
    EXPECT_EQ(sentTokens, (std::vector<std::string>{"NoLoginToken", tokenA, "NoLoginToken", tokenB}));

    // A third client of the first pair starts with that pair's token and needs no login.
    ASSERT_EQ(client(server, u"", u"role-a", u"secret-a")->listKeys(listed), 0);
    // Still two logins: the third client reused the stored token for role-a.
    EXPECT_EQ(requestsTo(server, "/v1/auth/sentrel/login").size(), 2u);
}

TEST_F(KeyServerClientTest, TheFactoryUsesTheSessionsIdentityAsRoleIdAndTheStoresSettings)
{
    KeyServerProcess::Options options = roles();
    // The server mounts both paths away from the defaults, so the client can reach them only
    // through the store's settings.
    options.arguments = {"--ferrow-mount", "team/ferrow", "--sentrel-mount", "team-login"};
    KeyServerProcess server(options);
    // The fixture's trace setup is destroyed before a new one with this configuration is built.
    module.reset();
    module = std::make_unique<ModuleTraceSetup>(R"({"enableTrace":true,"kestromApiBaseUrl":")" + server.baseUrl() +
                                                R"(","namespace":"ns-1","sentrelMountPath":"team-login",
                                                "ferrowMountPath":"team/ferrow"})");
    // The factory's own URL goes unused; the store's kestromApiBaseUrl points at this server.
    KestromAPIFactory factory(u"http://unused");
    Session session(3, u"role-b", u"secret-b");
    const std::unique_ptr<IKestromAPIClient> apiClient = factory.GetUnique(&session);
    ListKeysResponse listed;
    ASSERT_EQ(apiClient->listKeys(listed), 0);

    const std::vector<value> logins = requestsTo(server, "/v1/auth/team-login/login");
    ASSERT_EQ(logins.size(), 1u);
    // The session's second and third arguments become the login's role_id and secret_id.
    EXPECT_EQ(logins[0].at("body").as_string(), R"({"role_id":"role-b","secret_id":"secret-b"})");
    // The configured namespace is sent on the login as well.
    EXPECT_EQ(headerOf(logins[0], "X-Kestrom-Namespace"), "ns-1");
    const std::vector<value> lists = requestsTo(server, "/v1/team/ferrow/keys");
    // Two listings: the placeholder attempt and the repeat after the login, both using the LIST
    // method.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].at("method").as_string(), "LIST");
    EXPECT_EQ(headerOf(lists[1], "X-Kestrom-Namespace"), "ns-1");
}

TEST_F(KeyServerClientTest, NamespacesAreSeparateKeySpaces)
{
    KeyServerProcess server(roles());
    // Tokens are held per credential pair, not per namespace; the module has one namespace per
    // process, so two namespaces here use two pairs.
    auto teamA = client(server, u"team-a", u"role-a", u"secret-a");
    auto plain = client(server, u"", u"role-b", u"secret-b");
    ASSERT_EQ(createKey(*teamA, u"k-a"), 0);
    ASSERT_EQ(createKey(*plain, u"k-root"), 0);

    ListKeysResponse inTeamA;
    ASSERT_EQ(teamA->listKeys(inTeamA), 0);
    EXPECT_EQ(inTeamA.getKeys(), (std::vector<std::u16string>{u"k-a"}));
    ListKeysResponse inRoot;
    ASSERT_EQ(plain->listKeys(inRoot), 0);
    EXPECT_EQ(inRoot.getKeys(), (std::vector<std::u16string>{u"k-root"}));

    // Only team-a's requests may carry a namespace header, and only with that value.
    const value log = server.requests();
    for (const value& request : log.as_array()) {
        if (hasHeader(request, "X-Kestrom-Namespace")) {
            EXPECT_EQ(headerOf(request, "X-Kestrom-Namespace"), "team-a");
        }
    }
    // Two logins, one for each credential pair.
    EXPECT_EQ(requestsTo(server, "/v1/auth/sentrel/login").size(), 2u);
}

TEST_F(KeyServerClientTest, AServerAnswering503IsAskedAgainWithTheWholeBody)
{
    KeyServerProcess server(roles());
    auto apiClient = client(server);
    ASSERT_EQ(createKey(*apiClient, u"k1"), 0);
    // Clearing the log leaves only the encrypt exchanges below to be counted.
    server.clearRequests();
    // A one-time fault: the server answers the first POST under /v1/ferrow/encrypt with 503 and
    // then serves normally.
    value fault = value::object();
    fault["method"] = value::string("POST");
    fault["path_prefix"] = value::string("/v1/ferrow/encrypt");
    fault["status"] = value::number(503);
    fault["count"] = value::number(1);
    server.addFault(fault);

    EncryptDataPayload payload({'s', 'e', 'c', 'r', 'e', 't'});
    EncryptDataResponse encrypted;
    ASSERT_EQ(apiClient->encryptData(u"k1", payload, encrypted), 0);
    EXPECT_EQ(encrypted.key_version, 1);

    const std::vector<value> encryptions = requestsTo(server, "/v1/ferrow/encrypt/k1");
    ASSERT_EQ(encryptions.size(), 2u);
    for (const value& request : encryptions) {
        // Both attempts carry the identical body, so the retry sends the whole payload again
        // rather than a stream that was already drained.
        EXPECT_EQ(request.at("body").as_string(), R"({"plaintext":"c2VjcmV0"})");
    }
    // The failed attempt is traced with its status and its full URL.
    EXPECT_NE(module->allTraces().find("e.what()=Kestrom request failed with HTTP status 503 url=" + server.baseUrl() +
                                       "/v1/ferrow/encrypt/k1"),
              std::string::npos);
}

TEST_F(KeyServerClientTest, AnUnreachableServerFailsEveryAttemptWithTheTransportsMessage)
{
    std::string baseUrl;
    {
        // The server is started and stopped at once, so nothing should be listening at its address
        // any more.
        KeyServerProcess gone(roles());
        baseUrl = gone.baseUrl();
    }
    // The fake clock makes the retry waits instant and records them; ten sleeps are expected
    // before the call gives up.
    FakeRetryClock clock;
    KestromAPIClient apiClient(utf16(baseUrl), u"", u"sentrel", u"ferrow", SentrelCredentials(u"role-a", u"secret-a"));
    ListKeysResponse listed;
    EXPECT_EQ(apiClient.listKeys(listed), -1);
    EXPECT_EQ(clock.sleeps.size(), 10u);
    // Without any HTTP answer the status stays 0, and the transport's message becomes the error
    // text.
    EXPECT_EQ(listed.getStatusCode(), 0);
    EXPECT_EQ(listed.getErrors(), u"Failed to connect to any resolved endpoint");
}

TEST_F(KeyServerClientTest, ClientsOnSeveralThreadsShareTheTransportAndTheToken)
{
    KeyServerProcess server(roles());
    // One client creates the key and logs in first, so the pair's token exists before any thread
    // starts.
    ASSERT_EQ(createKey(*client(server), u"k1"), 0);

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable moves on. Each thread builds five new
        // clients, and the thread and round numbers in the plaintext keep the round trips apart.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                auto apiClient = client(server);
                const std::vector<uint8_t> plaintext = {static_cast<uint8_t>(t), static_cast<uint8_t>(i)};
                EncryptDataPayload toEncrypt(plaintext);
                EncryptDataResponse encrypted;
                DecryptDataResponse decrypted;
                if (apiClient->encryptData(u"k1", toEncrypt, encrypted) != 0) {
                    ++failures;
                    continue;
                }
                DecryptDataPayload toDecrypt(bytesOf(encrypted.ciphertext));
                // A failed decryption and a plaintext that does not match count the same as a
                // failed encryption.
                if (apiClient->decryptData(u"k1", toDecrypt, decrypted) != 0 || decrypted.plaintext != plaintext) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // The pair's token was in place before the threads started: none of them had to log in.
    EXPECT_EQ(requestsTo(server, "/v1/auth/sentrel/login").size(), 1u);
}

class HttpsKeyServerTest : public KeyServerClientTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp before the fixture's own setup runs, so a test without
        // openssl creates no token state and no authority.
        if (!TestCertificateAuthority::toolAvailable()) {
            GTEST_SKIP() << "the openssl program is needed to make test certificates";
        }
        KeyServerClientTest::SetUp();
        authority = std::make_unique<TestCertificateAuthority>();
    }

    // The server listens on HTTPS at a free port, using certificates from the test authority, and
    // can also ask clients for a certificate.
    KeyServerProcess::Options httpsOptions(bool requestClientCertificate) const
    {
        KeyServerProcess::Options options = roles();
        options.arguments = authority->serverArguments();
        options.arguments.insert(options.arguments.end(), {"--listen", "https://127.0.0.1:0"});
        if (requestClientCertificate) {
            options.arguments.push_back("--request-client-cert");
        }
        options.trustedCaFile = authority->caCertificate().string();
        return options;
    }

    std::unique_ptr<TestCertificateAuthority> authority;
};

TEST_F(HttpsKeyServerTest, WorksWithACertificateTheProcessTrusts)
{
    // With or without a request for a client certificate, the calls must succeed once the process
    // trusts the authority.
    for (const bool requestClientCertificate : {false, true}) {
        KeyServerProcess server(httpsOptions(requestClientCertificate));
        ASSERT_EQ(server.baseUrl().rfind("https://", 0), 0u);
        // OpenSSL's default trust store, which the client uses, honours SSL_CERT_FILE.
        ScopedVariable trust("SSL_CERT_FILE", authority->caCertificate().string());
        // The trust variable is set in each loop pass and restored when the pass ends.
        auto apiClient = client(server);
        EXPECT_EQ(createKey(*apiClient, u"k1"), 0) << requestClientCertificate;
        GetKeyResponse key;
        EXPECT_EQ(apiClient->getKey(u"k1", key), 0) << requestClientCertificate;
    }
}

TEST_F(HttpsKeyServerTest, RefusesACertificateThatDoesNotValidate)
{
    KeyServerProcess server(httpsOptions(false));
    // Without SSL_CERT_FILE the process does not trust the test authority. Every attempt fails in
    // the handshake, the server logs no request, and the retry loop sleeps ten times.
    FakeRetryClock clock;
    auto apiClient = client(server);
    ListKeysResponse listed;
    EXPECT_EQ(apiClient->listKeys(listed), -1);
    EXPECT_EQ(clock.sleeps.size(), 10u);
    EXPECT_EQ(listed.getStatusCode(), 0);
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(listed.getErrors(), u"Error in SSL handshake");
}

}  // namespace
