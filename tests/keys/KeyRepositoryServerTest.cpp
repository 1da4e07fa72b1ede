/*
 * Runs KeyRepository against a real ekm-keyserver process over HTTP, with the stores, API factory
 * and token holder built as start-up builds them. SetUp logs the session in, then clears the
 * server's request log and the events, so each test sees only the repository's own requests and
 * messages. Tests cover create and read-back, rotated versions, lookups that fill the cache and
 * drops that empty it, input limits, size queries and refused logins. Checks use the request log,
 * event texts filtered by id and prefix, and the cache file on disk.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include "EkmInterface.h"
#include "EventRecorder.h"
#include "KeyCache.h"
#include "KeyInfo.h"
#include "KeyRepository.h"
#include "KeyServerProcess.h"
#include "ModuleStores.h"
#include "RsaPublicBlob.h"
#include "Session.h"
#include "api/KestromAPIFactory.h"
#include "api/KestromAuthenticationException.h"
#include "api/TokenHolder.h"
#include "utils/TextConversion.h"
#include "win32/types.h"

namespace {

// Same text as loginRefusedText in the fake-server fixture.
const std::string kLoginRefused = "Failed to Log in with Kestrom, check your credentials";

// One role, whose name and secret match the fixture's session.
KeyServerProcess::Options serverWithOneRole()
{
    KeyServerProcess::Options options;
    options.roles = {{"payroll-role", "payroll-secret"}};
    return options;
}

// Writes the key's thumbprint straight into a GUID's storage, the form the cache and GetByThumb
// take.
GUID thumbprintOf(const KeyInfo& key)
{
    GUID thumbprint;
    key.GetThumbprint(reinterpret_cast<unsigned char*>(&thumbprint));
    return thumbprint;
}

// The repository over a running ekm-keyserver, with the module's stores, factory and token holder
// as start-up makes them.
class KeyRepositoryServerTest : public ::testing::Test {
protected:
    // Declared first: stores and factory below call server.baseUrl() while they are built, and
    // members are built in declaration order.
    KeyServerProcess server{serverWithOneRole()};
    ModuleStores stores{"{}", R"({"enableTrace":true,"kestromApiBaseUrl":")" + server.baseUrl() + R"("})"};
    EventRecorder events;
    KeyCache cache{stores.keyCacheStore()};
    KestromAPIFactory factory{toUtf16(server.baseUrl())};
    KeyRepository repository{&cache, &factory};
    Session session{1, u"payroll-role", u"payroll-secret"};
    bool lookupFailed = true;  // what the latest lookup said

    // The session starts logged in, so that the request log shows only the repository's requests.
    void SetUp() override
    {
        // The token is stored under the session's identity and secret, so the repository finds it
        // and sends no login of its own.
        TokenHolder::Initialize();
        TokenHolder::GetInstance()->SetToken(session.getUserIdentity(), session.getSecret(),
                                             toUtf16(server.logIn("payroll-role", "payroll-secret")));
        server.clearRequests();
        events.clear();
    }

    std::vector<std::string> errors() const { return events.texts(2001); }
    // The repository's own traces; the client's are left out.
    std::vector<std::string> traces() const
    {
        std::vector<std::string> own;
        // rfind(prefix, 0) == 0 is a starts-with test.
        for (const std::string& text : events.texts(2000))
            if (text.rfind("KeyRepository::", 0) == 0) own.push_back(text);
        return own;
    }

    // "METHOD path" of every key-server request received so far, logins left out.
    std::vector<std::string> keyRequests() const
    {
        // The server reports its requests as a JSON array of objects with method and path; any
        // path containing /login is dropped.
        std::vector<std::string> seen;
        const web::json::value requests = server.requests();
        for (const web::json::value& request : requests.as_array()) {
            std::string path = request.at("path").as_string();
            if (path.find("/login") == std::string::npos)
                seen.push_back(request.at("method").as_string() + " " + path);
        }
        return seen;
    }

    KeyInfo createKey(const std::u16string& name)
    {
        KeyInfo key = repository.Create(&session, name, u"RSA_2048");
        EXPECT_TRUE(key.IsValid()) << toUtf8(name);
        return key;
    }

    // Encrypts, then decrypts what came back; both into buffers with room to spare.
    std::vector<uint8_t> roundTrip(const KeyInfo& key, std::vector<uint8_t> plaintext)
    {
        bool didNotFit = true;
        std::vector<uint8_t> ciphertext(4096);
        EkmCountedBuffer in{static_cast<uint32_t>(plaintext.size()), plaintext.data()};
        EkmCountedBuffer out{static_cast<uint32_t>(ciphertext.size()), ciphertext.data()};
        EXPECT_TRUE(repository.Encrypt(&session, key.GetName(), &in, &out, didNotFit));
        EXPECT_FALSE(didNotFit);
        ciphertext.resize(out.size);

        std::vector<uint8_t> decrypted(512, 0xCC);
        EkmCountedBuffer cipherIn{static_cast<uint32_t>(ciphertext.size()), ciphertext.data()};
        EkmCountedBuffer plainOut{static_cast<uint32_t>(decrypted.size()), decrypted.data()};
        EXPECT_TRUE(repository.Decrypt(&session, key.GetName(), &cipherIn, &plainOut, didNotFit));
        decrypted.resize(plainOut.size);
        return decrypted;
    }
};

}  // namespace

// Create is one POST and one GET; the public key is PEM text whose blob is 283 bytes, and the
// cache file is left as it started.
TEST_F(KeyRepositoryServerTest, CreatedKeyIsReadBackAsItsLatestVersion)
{
    KeyInfo key = createKey(u"payroll");
    EXPECT_EQ(key.GetName(), u"payroll");
    EXPECT_EQ(toUtf8(key.GetPublicKey()).rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    EXPECT_EQ(convertPemToRsaPublicBlob(toUtf8(key.GetPublicKey()), false, nullptr), 283);
    EXPECT_EQ(keyRequests(), (std::vector<std::string>{"POST /v1/ferrow/keys/payroll", "GET /v1/ferrow/keys/payroll"}));
    EXPECT_EQ(traces().front(), "KeyRepository::Create: apiResult=0");
    EXPECT_EQ(traces().back(), "KeyRepository::GetLatestByName apiResult=0");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(stores.keyCacheText(), "{}");

    KeyInfo again = repository.GetLatestByName(&session, u"payroll", lookupFailed);
    EXPECT_EQ(again.GetPublicKey(), key.GetPublicKey());
}

// The unknown type is rejected before any request, with the "Exception Creating Key" prefix rather
// than the "Error" prefix of a server refusal.
TEST_F(KeyRepositoryServerTest, CreateOfAnUnknownTypeSendsNothing)
{
    EXPECT_FALSE(repository.Create(&session, u"payroll", u"RSA_1024").IsValid());
    EXPECT_TRUE(keyRequests().empty());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Exception Creating Key: ", 0), 0u);
}

TEST_F(KeyRepositoryServerTest, LookupsFindVersionsOfRotatedKeysAndDropMakesTheCacheForgetThem)
{
    KeyInfo first = createKey(u"payroll");
    createKey(u"audit");
    // The rotation goes to the server directly with its own token, so the repository learns of the
    // new version only by asking.
    web::http::client::http_client client(server.baseUrl(), server.clientConfig());
    web::http::http_request rotate(web::http::methods::POST);
    rotate.set_request_uri("v1/ferrow/keys/payroll/rotate");
    rotate.headers().add("X-Kestrom-Token", server.logIn("payroll-role", "payroll-secret"));
    ASSERT_EQ(client.request(rotate).get().status_code(), web::http::status_codes::OK);

    KeyInfo latest = repository.GetLatestByName(&session, u"payroll", lookupFailed);
    EXPECT_NE(latest.GetPublicKey(), first.GetPublicKey());
    // With the version=1 suffix, GetLatestByName gives the key as first created, while
    // GetAllByName with the same suffix still lists both versions.
    EXPECT_EQ(repository.GetLatestByName(&session, u"payroll?version=1", lookupFailed).GetPublicKey(), first.GetPublicKey());
    EXPECT_EQ(repository.GetAllByName(&session, u"payroll?version=1", lookupFailed).size(), 2u);

    server.clearRequests();
    // A thumbprint not yet cached leads to a LIST of the keys, and the match is then cached under
    // its name.
    KeyInfo found = repository.GetByThumb(&session, thumbprintOf(first), lookupFailed);
    EXPECT_TRUE(found.IsValid());
    EXPECT_EQ(found.GetPublicKey(), first.GetPublicKey());
    EXPECT_EQ(keyRequests().front(), "LIST /v1/ferrow/keys");
    EXPECT_EQ(cache.GetByThumb(thumbprintOf(first)).getName(), u"payroll");

    server.clearRequests();
    // The id is now cached, so no request is made; the cache gives back only the name, in a record
    // that is not valid.
    KeyInfo cached = repository.GetById(&session, first.GetId(), lookupFailed);
    EXPECT_FALSE(cached.IsValid());
    EXPECT_EQ(cached.GetName(), u"payroll");
    EXPECT_TRUE(keyRequests().empty());

    // Dropping empties the cache, so afterwards neither the first version's thumbprint nor the
    // latest version's id finds anything.
    EXPECT_TRUE(repository.Drop(&session, u"payroll"));
    EXPECT_TRUE(cache.GetByThumb(thumbprintOf(first)).getName().empty());
    EXPECT_EQ(stores.keyCacheText(), R"({"cachedKeys":{}})");
    EXPECT_TRUE(repository.GetByThumb(&session, thumbprintOf(first), lookupFailed).GetName().empty());
    EXPECT_TRUE(repository.GetById(&session, latest.GetId(), lookupFailed).GetName().empty());

    events.clear();
    // The key is already gone on the server, so the second Drop is refused there.
    EXPECT_FALSE(repository.Drop(&session, u"payroll"));
    EXPECT_EQ(traces(), std::vector<std::string>{"KeyRepository::Drop: apiResult=-1"});
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Error Dropping Key: ", 0), 0u);
}

TEST_F(KeyRepositoryServerTest, DataRoundTripsUpToTheLargestInputTheServerAccepts)
{
    KeyInfo key = createKey(u"payroll");
    // Zero, 0xFF, high-bit bytes, newline, return, quote, backslash and DEL, to show nothing is
    // lost on the way through text.
    std::vector<uint8_t> binary = {0x00, 0xFF, 0x80, 0x0A, 0x0D, 0x22, 0x5C, 0x7F, 0x00, 0xC3, 0xA9};
    std::vector<uint8_t> largest(190);
    // Bytes run from 255 down to 66, so no two are equal.
    for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<uint8_t>(255 - i);

    for (const std::vector<uint8_t>& plaintext : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x41}, binary, largest})
        EXPECT_EQ(roundTrip(key, plaintext), plaintext) << plaintext.size() << " bytes";

    events.clear();
    std::vector<uint8_t> tooLarge(191, 0x5A);
    std::vector<uint8_t> output(4096, 0xCC);
    EkmCountedBuffer in{191, tooLarge.data()};
    EkmCountedBuffer out{4096, output.data()};
    bool didNotFit = true;
    // One byte past the largest accepted size: Encrypt fails without calling it a size problem,
    // and out.size and the buffer stay as they were.
    EXPECT_FALSE(repository.Encrypt(&session, u"payroll", &in, &out, didNotFit));
    EXPECT_FALSE(didNotFit);
    EXPECT_EQ(out.size, 4096u);
    EXPECT_EQ(output, std::vector<uint8_t>(4096, 0xCC));
    EXPECT_EQ(traces(), std::vector<std::string>{"KeyRepository::Encrypt apiResult=-1"});
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Encrypt Error: ", 0), 0u);
}

TEST_F(KeyRepositoryServerTest, OutputsThatAreMissingOrShortGetTheNeededSize)
{
    KeyInfo key = createKey(u"payroll");
    std::vector<uint8_t> plaintext = {1, 2, 3, 4, 5};
    EkmCountedBuffer in{5, plaintext.data()};
    bool didNotFit = false;

    // Null data with zero size asks only for the size; the reported size then gives a buffer that
    // fits exactly.
    EkmCountedBuffer sizeQuery{0, nullptr};
    EXPECT_FALSE(repository.Encrypt(&session, u"payroll", &in, &sizeQuery, didNotFit));
    EXPECT_TRUE(didNotFit);
    ASSERT_GT(sizeQuery.size, 0u);
    std::vector<uint8_t> ciphertext(sizeQuery.size);
    EkmCountedBuffer exact{sizeQuery.size, ciphertext.data()};
    EXPECT_TRUE(repository.Encrypt(&session, u"payroll", &in, &exact, didNotFit));
    EXPECT_EQ(exact.size, ciphertext.size());

    EkmCountedBuffer cipherIn{exact.size, ciphertext.data()};
    std::vector<uint8_t> decrypted(4, 0xCC);
    EkmCountedBuffer shortOut{4, decrypted.data()};
    // Four bytes is one short of the five-byte plaintext: the call fails, reports 5 and writes
    // nothing.
    EXPECT_FALSE(repository.Decrypt(&session, u"payroll", &cipherIn, &shortOut, didNotFit));
    EXPECT_TRUE(didNotFit);
    EXPECT_EQ(shortOut.size, 5u);
    EXPECT_EQ(decrypted, std::vector<uint8_t>(4, 0xCC));
    decrypted.resize(5);
    EkmCountedBuffer fits{5, decrypted.data()};
    EXPECT_TRUE(repository.Decrypt(&session, u"payroll", &cipherIn, &fits, didNotFit));
    EXPECT_EQ(decrypted, plaintext);
    EXPECT_TRUE(errors().empty());
}

// A wrong secret for the same role: each refused login is thrown to the caller after its event is
// recorded, and the correct session still works afterwards.
TEST_F(KeyRepositoryServerTest, RefusedLoginReachesTheCallerAfterItsEvent)
{
    createKey(u"payroll");
    Session stranger{2, u"payroll-role", u"wrong-secret"};
    std::vector<uint8_t> plaintext = {1};
    std::vector<uint8_t> output(1024);
    EkmCountedBuffer in{1, plaintext.data()};
    EkmCountedBuffer out{1024, output.data()};
    bool didNotFit = true;
    events.clear();

    EXPECT_THROW(repository.Encrypt(&stranger, u"payroll", &in, &out, didNotFit), KestromAuthenticationException);
    EXPECT_THROW(repository.Drop(&stranger, u"payroll"), KestromAuthenticationException);
    EXPECT_EQ(errors(), (std::vector<std::string>{"KestromAuthenticationException: " + kLoginRefused,
                                                  "Kestrom API Exception: " + kLoginRefused}));
    EXPECT_TRUE(repository.GetLatestByName(&session, u"payroll", lookupFailed).IsValid());
}
