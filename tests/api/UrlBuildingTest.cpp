// How a client turns its base URL, mount paths and key names into request URLs, and what it sends
// for each key operation.
// GoogleTest comes first: cpprestsdk defines a macro U that its templates would trip over.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpprest/base_uri.h>

#include "FakeHttpClient.h"
#include "ModuleTraceSetup.h"
#include "api/KestromAPIClient.h"
#include "api/KeyServerUrl.h"
#include "api/TokenHolder.h"
#include "models/ConfigKeyPayload.h"
#include "models/CreateKeyPayload.h"
#include "models/DecryptDataPayload.h"
#include "models/EncryptDataPayload.h"
#include "models/ResponseBase.h"

namespace {

// Each UTF-16 unit is cut down to one char, so the result is exact only for units below 0x80; the
// sent URLs are percent-encoded ASCII.
std::string utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class UrlBuildingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TokenHolder::Initialize();
        // Every request gets a 204, which counts as success, so the operations return 0 and the
        // tests read only what was sent.
        http.fallback = {204, ""};
    }

    KestromAPIClient client(const std::u16string& baseUrl = u"http://127.0.0.1:8200",
                            const std::u16string& ferrowMount = u"ferrow", const std::u16string& sentrelMount = u"sentrel")
    {
        // The namespace is empty and the credentials are a fixed pair; only the URL parts vary.
        return KestromAPIClient(baseUrl, u"", sentrelMount, ferrowMount, SentrelCredentials(u"r", u"s"), &http);
    }

    // Every operation that takes a key name, as "<method> <url after the base URL>".
    using Operation = std::function<int(KestromAPIClient&, const std::u16string&)>;
    struct NamedOperation {
        std::string name;
        Operation call;
    };
    // Each lambda builds its own payload and response, so only the return code and the sent
    // request are observed.
    static std::vector<NamedOperation> operationsWithAName()
    {
        return {
            {"createKey", [](KestromAPIClient& c, const std::u16string& name) {
                 CreateKeyPayload payload(u"RSA_2048");
                 ResponseBase response;
                 return c.createKey(name, payload, response);
             }},
            {"deleteKey", [](KestromAPIClient& c, const std::u16string& name) {
                 ResponseBase response;
                 return c.deleteKey(name, response);
             }},
            {"encryptData", [](KestromAPIClient& c, const std::u16string& name) {
                 EncryptDataPayload payload({1});
                 ResponseBase response;
                 return c.encryptData(name, payload, response);
             }},
            {"decryptData", [](KestromAPIClient& c, const std::u16string& name) {
                 DecryptDataPayload payload({'c'});
                 ResponseBase response;
                 return c.decryptData(name, payload, response);
             }},
            {"configKey", [](KestromAPIClient& c, const std::u16string& name) {
                 ConfigKeyPayload payload(true);
                 ResponseBase response;
                 return c.configKey(name, payload, response);
             }},
            {"getKey", [](KestromAPIClient& c, const std::u16string& name) {
                 ResponseBase response;
                 return c.getKey(name, response);
             }},
        };
    }

    // The method and full URL of the newest request; at least one request must have been sent.
    std::string lastRequest() const
    {
        const FakeHttpClient::SentRequest& request = http.sent.back();
        return request.method + " " + utf8(request.url);
    }

    ModuleTraceSetup module;
    FakeHttpClient http;
};

TEST_F(UrlBuildingTest, EachOperationSendsItsMethodPathAndQuery)
{
    struct Case {
        std::string operation;
        std::u16string name;
        std::string expected;
    };
    const std::string base = "http://127.0.0.1:8200/v1/ferrow/";
    // The "?version=" suffix becomes a key_version query only for encryptData. deleteKey,
    // decryptData, configKey and getKey drop it, while createKey keeps it encoded inside the
    // segment. "?Version=" is not recognised and stays part of the name. Only the first suffix is
    // split off: in its value '?' stays as it is and '=' and '&' are encoded.
    const std::vector<Case> cases = {
        {"getKey", u"k1", "GET " + base + "keys/k1"},
        {"createKey", u"k1?version=3", "POST " + base + "keys/k1%3Fversion%3D3"},
        {"deleteKey", u"k1?version=3", "DELETE " + base + "keys/k1"},
        {"encryptData", u"k1?version=3", "POST " + base + "encrypt/k1?key_version=3"},
        {"encryptData", u"k1", "POST " + base + "encrypt/k1"},
        {"encryptData", u"k1?version=", "POST " + base + "encrypt/k1?key_version="},
        {"encryptData", u"k1?version=a b&c=d", "POST " + base + "encrypt/k1?key_version=a%20b%26c%3Dd"},
        {"encryptData", u"k1?version=1?version=2", "POST " + base + "encrypt/k1?key_version=1?version%3D2"},
        {"decryptData", u"k1?version=3", "POST " + base + "decrypt/k1"},
        {"configKey", u"k1?version=3", "POST " + base + "keys/k1/config"},
        {"getKey", u"k1?version=3", "GET " + base + "keys/k1"},
        {"getKey", u"a/b", "GET " + base + "keys/a%2Fb"},
        {"getKey", u"k1?Version=3", "GET " + base + "keys/k1%3FVersion%3D3"},
    };
    for (const Case& c : cases) {
        // The operations are looked up by name, so each case runs exactly one of them.
        for (const NamedOperation& operation : operationsWithAName()) {
            if (operation.name != c.operation) {
                continue;
            }
            auto apiClient = client();
            EXPECT_EQ(operation.call(apiClient, c.name), 0);
            EXPECT_EQ(lastRequest(), c.expected) << c.operation << " " << utf8(c.name);
        }
    }

    auto apiClient = client();
    ResponseBase response;
    // listKeys takes no name and uses the LIST method on the keys collection.
    EXPECT_EQ(apiClient.listKeys(response), 0);
    EXPECT_EQ(lastRequest(), "LIST " + base + "keys");
}

TEST_F(UrlBuildingTest, BaseUrlPrefixesAndMountPathsGetSingleSlashes)
{
    struct Case {
        std::u16string baseUrl;
        std::u16string ferrowMount;
        std::u16string sentrelMount;
        std::string key;
        std::string login;
    };
    // A trailing slash on the base and slashes at either end of a mount are dropped, while a base
    // path and nested mounts are kept. An empty mount leaves just /v1/ or /v1/auth/.
    const std::vector<Case> cases = {
        {u"http://h:1", u"ferrow", u"sentrel", "http://h:1/v1/ferrow/keys/k1", "http://h:1/v1/auth/sentrel/login"},
        {u"http://h:1/", u"ferrow", u"sentrel", "http://h:1/v1/ferrow/keys/k1", "http://h:1/v1/auth/sentrel/login"},
        {u"http://h:1/kms", u"ferrow/", u"/sentrel", "http://h:1/kms/v1/ferrow/keys/k1",
         "http://h:1/kms/v1/auth/sentrel/login"},
        {u"http://h:1/kms/", u"/ferrow/", u"sentrel/", "http://h:1/kms/v1/ferrow/keys/k1",
         "http://h:1/kms/v1/auth/sentrel/login"},
        {u"https://h:1/a/b", u"team/ferrow", u"team/sentrel", "https://h:1/a/b/v1/team/ferrow/keys/k1",
         "https://h:1/a/b/v1/auth/team/sentrel/login"},
        {u"http://h:1", u"", u"", "http://h:1/v1/keys/k1", "http://h:1/v1/auth/login"},
    };
    for (const Case& c : cases) {
        // The 403 on the key request starts a login, and the 400 refuses it with a throw, so each
        // case adds two requests: the key URL, then the login URL. sent is not cleared, so the
        // last two are the ones read.
        http.replies = {{403, ""}, {400, ""}};
        auto apiClient = client(c.baseUrl, c.ferrowMount, c.sentrelMount);
        ResponseBase response;
        EXPECT_ANY_THROW(apiClient.getKey(u"k1", response));  // the refused login
        ASSERT_EQ(http.sent.size() % 2, 0u);
        EXPECT_EQ(utf8(http.sent[http.sent.size() - 2].url), c.key) << utf8(c.baseUrl);
        EXPECT_EQ(utf8(http.sent.back().url), c.login) << utf8(c.baseUrl);
    }
}

TEST_F(UrlBuildingTest, AKeyNameIsAlwaysOneSegment)
{
    std::string expected;
    std::u16string name;
    // The name holds every ASCII character from 0x01 to 0x7F. Unreserved ones are kept, and every
    // other one becomes '%' and two uppercase hex digits; for example '/' (0x2F) gives "%2F".
    for (char16_t c = 0x01; c < 0x80; ++c) {
        name += c;
        const bool unreserved = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                                c == u'-' || c == u'.' || c == u'_' || c == u'~';
        if (unreserved) {
            expected += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            expected += {'%', hex[c >> 4], hex[c & 0xF]};
        }
    }
    EXPECT_EQ(utf8(KeyServerUrl::encodeKeyName(name)), expected);

    // Non-ASCII text is encoded as UTF-8 bytes first, so é becomes %C3%A9.
    EXPECT_EQ(KeyServerUrl::encodeKeyName(u"caf\u00e9 \u20ac\U0001F511"), u"caf%C3%A9%20%E2%82%AC%F0%9F%94%91");
    // '%' itself is encoded, so an encoded slash in a name stays literal text.
    EXPECT_EQ(KeyServerUrl::encodeKeyName(u"%2F"), u"%252F");
    // "..." is an ordinary segment, unlike "." and "..".
    EXPECT_EQ(KeyServerUrl::encodeKeyName(u"..."), u"...");

    // The whole URL stays a valid URI and the name stays in its place.
    auto apiClient = client();
    ResponseBase response;
    // Parsing the sent URL shows that '?', '#' and '/' in the name stay inside the path and open
    // no query or fragment.
    ASSERT_EQ(apiClient.getKey(name, response), 0);
    const web::uri sent(utf8(http.sent.back().url));
    EXPECT_EQ(sent.path(), "/v1/ferrow/keys/" + expected);
    EXPECT_EQ(sent.query(), "");
    EXPECT_EQ(sent.fragment(), "");
}

TEST_F(UrlBuildingTest, NamesThatAreNoSegmentAreRefusedBeforeSending)
{
    for (const NamedOperation& operation : operationsWithAName()) {
        // These names are empty, "." or "..", either as given or once the "?version=" suffix is
        // removed. createKey keeps the suffix, so names with '?' are skipped for it, but it still
        // refuses the first three.
        for (const std::u16string name : {u"", u".", u"..", u"?version=3", u".?version=1", u"..?version="}) {
            const bool keepsSuffix = operation.name == "createKey";
            if (keepsSuffix && name.find(u'?') != std::u16string::npos) {
                continue;
            }
            auto apiClient = client();
            EXPECT_THROW(operation.call(apiClient, name), std::invalid_argument) << operation.name << " " << utf8(name);
        }
    }
    // Every refusal happens before any request goes out.
    EXPECT_TRUE(http.sent.empty());

    // createKey keeps the suffix, so the whole name is one ordinary segment.
    auto apiClient = client();
    CreateKeyPayload payload(u"RSA_2048");
    ResponseBase response;
    EXPECT_EQ(apiClient.createKey(u"?version=3", payload, response), 0);
    EXPECT_EQ(lastRequest(), "POST http://127.0.0.1:8200/v1/ferrow/keys/%3Fversion%3D3");
}

TEST_F(UrlBuildingTest, BadBaseUrlsAndMountPathsFailBeforeSending)
{
    ResponseBase response;
    auto badBase = client(u"http://bad host:1");
    // A bad base URL fails while the URL is built, before anything is sent; a bad mount path fails
    // the same way.
    EXPECT_THROW(badBase.listKeys(response), web::uri_exception);
    auto badMount = client(u"http://h:1", u"fer row");
    EXPECT_THROW(badMount.getKey(u"k1", response), web::uri_exception);
    EXPECT_TRUE(http.sent.empty());
}

TEST_F(UrlBuildingTest, CreateKeySendsTheServersKeyType)
{
    auto apiClient = client();
    CreateKeyPayload payload(u"RSA_2048");
    ResponseBase response;
    // The type name is mapped through getDefaultKeyTypes, and the mapped value is written back
    // into the payload.
    EXPECT_EQ(apiClient.createKey(u"k1", payload, response), 0);
    EXPECT_EQ(http.sent.back().body, R"({"type":"rsa-2048"})");
    EXPECT_EQ(payload.getType(), u"rsa-2048");

    CreateKeyPayload unknown(u"RSA_3072");
    // An unknown type throws, leaves the payload unchanged and sends nothing, so the count stays
    // at one.
    EXPECT_THROW(apiClient.createKey(u"k2", unknown, response), std::out_of_range);
    EXPECT_EQ(unknown.getType(), u"RSA_3072");
    EXPECT_EQ(http.sent.size(), 1u);

    EXPECT_EQ(KestromAPIClient::getDefaultKeyTypes(),
              (std::map<std::u16string, std::u16string>{{u"RSA_2048", u"rsa-2048"}}));
    EXPECT_EQ(apiClient.getKestromApiBaseUrl(), u"http://127.0.0.1:8200");
}

TEST_F(UrlBuildingTest, BodiesAreTheModelsCompactJson)
{
    auto apiClient = client();
    ResponseBase response;
    // Each payload byte is taken as one character, so 0xE9 reaches the body as the two UTF-8 bytes
    // C3 A9.
    DecryptDataPayload decrypt({'k', ':', 0xE9});
    ASSERT_EQ(apiClient.decryptData(u"k1", decrypt, response), 0);
    EXPECT_EQ(http.sent.back().body, "{\"ciphertext\":\"k:\xC3\xA9\"}");
    ConfigKeyPayload config(true);
    ASSERT_EQ(apiClient.configKey(u"k1", config, response), 0);
    EXPECT_EQ(http.sent.back().body, R"({"deletion_allowed":true})");
    ASSERT_EQ(apiClient.getKey(u"k1", response), 0);
    // A GET sends an empty body and no Content-Type header.
    EXPECT_EQ(http.sent.back().body, "");
    EXPECT_FALSE(http.sent.back().hasHeader("Content-Type"));
}

}  // namespace
