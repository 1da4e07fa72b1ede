// Finding keys as the host names them: by name (with "?version=n" for an older version), by key id
// and by thumbprint. A lookup by id or thumbprint walks the server once and is then answered from
// the key cache, across an unload and the next load too. A name, id or thumbprint that names no key
// is never reported as a found key.
#include <map>

#include <cpprest/json.h>

#include "ExportsFixture.h"

namespace {

using web::json::value;

class KeyLookupTest : public ExportsTest {};

TEST_F(KeyLookupTest, AVersionSuffixSelectsThatVersionAfterRotations)
{
    load();
    SessionRecord session = openSession();
    const Thumbprint created = createKey(session, u"payroll");
    admin.rotate("payroll");
    const std::map<int, std::string> versions = admin.rotate("payroll");
    ASSERT_EQ(3u, versions.size());
    EXPECT_EQ(thumbprintOf(versions.at(1)), created);

    const std::pair<std::u16string, Thumbprint> found[] = {
        {u"payroll", thumbprintOf(versions.at(3))},
        {u"payroll?version=1", thumbprintOf(versions.at(1))},
        {u"payroll?version=2", thumbprintOf(versions.at(2))},
        {u"payroll?version=002", thumbprintOf(versions.at(2))},
    };
    for (const auto& [name, thumbprint] : found) {
        SCOPED_TRACE(utf8(name));
        clearRequests();
        const KeyInformation info = keyInfoByName(session, name);
        ASSERT_EQ(EkmResult::Success, info.result);
        EXPECT_EQ(u"payroll", info.name) << "the name comes without its suffix";
        EXPECT_EQ(hexOf(thumbprint), hexOf(info.thumbprint));
        EXPECT_EQ((std::vector<std::string>{"GET /v1/ferrow/keys/payroll"}), moduleRequestLines());
    }
    for (const std::u16string name : {u"payroll?version=9", u"payroll?version=x", u"payroll?version=", u"absent"}) {
        SCOPED_TRACE(utf8(name));
        recorder->clear();
        EXPECT_EQ(EkmResult::NotFound, keyInfoByName(session, name).result);
        EXPECT_EQ(1u, recorder->withId(2001).size()) << "the repository says why";
    }

    // Every version's thumbprint leads to the key; data encrypted under any of them comes back.
    for (const auto& [number, pem] : versions) {
        SCOPED_TRACE(number);
        std::vector<unsigned char> ciphertext;
        std::vector<unsigned char> plaintext;
        ASSERT_EQ(EkmResult::Success, encrypt(session, thumbprintOf(pem), bytesOf("rotated"), ciphertext));
        ASSERT_EQ(EkmResult::Success, decrypt(session, thumbprintOf(pem), ciphertext, plaintext));
        EXPECT_EQ(bytesOf("rotated"), plaintext);
    }
}

TEST_F(KeyLookupTest, IdAndThumbprintLookupsWalkTheServerOnceThenComeFromKeyCacheJson)
{
    load();
    const std::string names[] = {"alpha", "beta", "gamma"};
    std::map<std::string, Thumbprint> thumbprints;
    std::map<std::string, std::string> publicKeys;
    for (const std::string& name : names) {
        publicKeys[name] = admin.createKey(name).at(1);
        thumbprints[name] = thumbprintOf(publicKeys[name]);
    }
    SessionRecord session = openSession();
    ASSERT_EQ(EkmResult::Success, keyInfoByName(session, u"alpha").result);  // logged in from here on
    clearRequests();

    // Keys are read in the order the server lists them, up to the one that matches.
    KeyInformation info = keyInfoByThumb(session, thumbprints["gamma"]);
    ASSERT_EQ(EkmResult::Success, info.result);
    EXPECT_EQ(u"gamma", info.name);
    EXPECT_EQ((std::vector<std::string>{"LIST /v1/ferrow/keys", "GET /v1/ferrow/keys/alpha", "GET /v1/ferrow/keys/beta",
                                        "GET /v1/ferrow/keys/gamma"}),
              moduleRequestLines());
    clearRequests();
    info = keyInfoByKeyId(session, keyIdOf(thumbprints["beta"]));
    ASSERT_EQ(EkmResult::Success, info.result);
    EXPECT_EQ(u"beta", info.name);
    EXPECT_EQ(hexOf(thumbprints["beta"]), hexOf(info.thumbprint));
    EXPECT_EQ((std::vector<std::string>{"LIST /v1/ferrow/keys", "GET /v1/ferrow/keys/alpha", "GET /v1/ferrow/keys/beta"}),
              moduleRequestLines());

    // key_cache.json holds what the walks found, as the next start reads it.
    const value cache = value::parse(data.readFile("key_cache.json")).at("cachedKeys");
    EXPECT_EQ(2u, cache.size());
    for (const std::string name : {"beta", "gamma"}) {
        SCOPED_TRACE(name);
        const value& entry = cache.at(name);
        EXPECT_EQ(name, entry.at("name").as_string());
        EXPECT_EQ(publicKeys[name], entry.at("public_key").as_string());
        EXPECT_EQ(guidTextOf(thumbprints[name]), entry.at("thumbprint").as_string());
        EXPECT_EQ(keyIdOf(thumbprints[name]), entry.at("id").as_number().to_uint32());
    }

    unload();
    load();
    session = openSession();
    clearRequests();
    for (const std::string name : {"beta", "gamma"}) {
        SCOPED_TRACE(name);
        info = keyInfoByThumb(session, thumbprints[name]);
        ASSERT_EQ(EkmResult::Success, info.result) << "a cached key is a found key";
        EXPECT_EQ(utf16(name), info.name);
        EXPECT_EQ(hexOf(thumbprints[name]), hexOf(info.thumbprint));
        info = keyInfoByKeyId(session, keyIdOf(thumbprints[name]));
        ASSERT_EQ(EkmResult::Success, info.result);
        EXPECT_EQ(utf16(name), info.name);
    }
    EXPECT_TRUE(moduleRequests().empty());

    // An encryption under a cached key is its own request, with the login a fresh start needs.
    std::vector<unsigned char> ciphertext;
    ASSERT_EQ(EkmResult::Success, encrypt(session, thumbprints["gamma"], bytesOf("cached"), ciphertext));
    EXPECT_EQ((std::vector<std::string>{"POST /v1/ferrow/encrypt/gamma", "POST /v1/auth/sentrel/login",
                                        "POST /v1/ferrow/encrypt/gamma"}),
              moduleRequestLines());
}

TEST_F(KeyLookupTest, AThumbprintThatNamesNoKeyIsNeverTakenForOne)
{
    load();
    SessionRecord session = openSession();
    const Thumbprint existing = createKey(session, u"present");
    std::vector<unsigned char> ciphertext;
    ASSERT_EQ(EkmResult::Success, encrypt(session, existing, bytesOf("data"), ciphertext));
    Thumbprint unknown = thumbprintOf("not a public key of any key");
    EkmCountedBuffer keyId = bufferOf(unknown);
    recorder->clear();
    clearRequests();

    // Encryption: the repository is asked for a key without a name, which is never sent.
    std::vector<unsigned char> output(1024);
    std::vector<unsigned char> input = bytesOf("data");
    EkmCountedBuffer in = bufferOf(input);
    EkmCountedBuffer out = bufferOf(output);
    EXPECT_EQ(EkmResult::Failure, ekm.encrypt(session.handle(), &keyId, 0, nullptr, 0, &in, &out));
    EXPECT_TRUE(recorder->withId(1013).empty());
    ASSERT_EQ(1u, recorder->texts(2001).size());
    EXPECT_EQ(0u, recorder->texts(2001)[0].rfind("Exception during Encrypt: ", 0)) << recorder->texts(2001)[0];
    EXPECT_EQ((std::vector<std::string>{"LIST /v1/ferrow/keys", "GET /v1/ferrow/keys/present"}), moduleRequestLines());

    recorder->clear();
    EkmCountedBuffer cipherIn = bufferOf(ciphertext);
    out = bufferOf(output);
    EXPECT_EQ(EkmResult::Failure, ekm.decrypt(session.handle(), &keyId, 0, nullptr, 0, &cipherIn, &out));
    EXPECT_TRUE(recorder->withId(1014).empty());

    recorder->clear();
    std::vector<unsigned char> blob(512);
    EkmCountedBuffer blobRecord = bufferOf(blob);
    EXPECT_EQ(EkmResult::Failure, ekm.exportKey(session.handle(), &keyId, 0, 1, &blobRecord));
    EXPECT_EQ(std::vector<std::string>{"SqlCryptExportKey unhandled exception"}, recorder->texts(2001));
    EXPECT_TRUE(recorder->withId(1012).empty());

    recorder->clear();
    EXPECT_EQ(EkmResult::Failure, ekm.dropKey(session.handle(), &keyId));
    EXPECT_TRUE(recorder->withId(1011).empty());

    // The key information exports answer "not found" and fill nothing.
    std::vector<char16_t> name(64, u'#');
    Thumbprint written;
    written.fill(0xAB);
    EkmKeyInfo info{{128, name.data()}, {16, written.data()}, -1, -1};
    EXPECT_EQ(EkmResult::NotFound, ekm.keyInfoByThumb(session.handle(), &keyId, &info));
    EXPECT_EQ(EkmResult::NotFound, ekm.keyInfoByKeyId(session.handle(), keyIdOf(unknown), &info));
    EXPECT_EQ(128u, info.name.size);
    EXPECT_EQ(16u, info.keyId.size);
    EXPECT_EQ(u'#', name[0]);
    EXPECT_EQ(0xAB, written[0]);
    EXPECT_EQ(-1, info.keyClass);

    // None of it touched the key that is there.
    std::vector<unsigned char> plaintext;
    ASSERT_EQ(EkmResult::Success, decrypt(session, existing, ciphertext, plaintext));
    EXPECT_EQ(bytesOf("data"), plaintext);
}

}  // namespace
