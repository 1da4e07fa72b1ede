// Sessions and credentials as the key exports see them: a handle that names no open session answers
// 5 with the export's own event and never reaches the key server; credentials that the server refuses
// answer 2051 with event 2051 after one refused login, whatever the export.
#include <functional>

#include "ExportsFixture.h"

namespace {

const std::string loginRefused = "Failed to Log in with Kestrom, check your credentials";

struct KeyExport {
    const char* name;
    std::function<EkmResult(EkmSessionHandle)> call;
    uint16_t noSessionEvent;
    std::vector<std::string> requestsWithRefusedCredentials;  // what reaches the server
};

class SessionsAndLoginsTest : public ExportsTest {
protected:
    void SetUp() override
    {
        load();
        SessionRecord owner = openSession();
        key = createKey(owner, u"shared");
        ASSERT_EQ(EkmResult::Success, encrypt(owner, key, bytesOf("secret"), ciphertext));
        closeSession(owner);
    }

    // Every key export, called with valid records for the key "shared" and the given handle.
    std::vector<KeyExport> keyExports()
    {
        const std::string lookup = "LIST /v1/ferrow/keys";
        const std::string login = "POST /v1/auth/sentrel/login";
        return {
            {"SqlCryptCreateKey",
             [this](EkmSessionHandle handle) {
                 std::u16string name = u"fresh";
                 EkmCountedBuffer keyName = nameBuffer(name);
                 Thumbprint thumbprint{};
                 EkmCountedBuffer keyId = bufferOf(thumbprint);
                 return ekm.createKey(handle, &keyName, 1, 0, &keyId);
             },
             1005, {"POST /v1/ferrow/keys/fresh", login}},
            {"SqlCryptDropKey",
             [this](EkmSessionHandle handle) {
                 Thumbprint thumbprint = unknownKey;
                 EkmCountedBuffer keyId = bufferOf(thumbprint);
                 return ekm.dropKey(handle, &keyId);
             },
             1007, {lookup, login}},
            {"SqlCryptEncrypt",
             [this](EkmSessionHandle handle) {
                 Thumbprint thumbprint = unknownKey;
                 EkmCountedBuffer keyId = bufferOf(thumbprint);
                 std::vector<unsigned char> plaintext = bytesOf("abc"), output(1024);
                 EkmCountedBuffer in = bufferOf(plaintext), out = bufferOf(output);
                 return ekm.encrypt(handle, &keyId, 0, nullptr, 0, &in, &out);
             },
             1008, {lookup, login}},
            {"SqlCryptDecrypt",
             [this](EkmSessionHandle handle) {
                 Thumbprint thumbprint = unknownKey;
                 EkmCountedBuffer keyId = bufferOf(thumbprint);
                 std::vector<unsigned char> input = ciphertext, output(1024);
                 EkmCountedBuffer in = bufferOf(input), out = bufferOf(output);
                 return ekm.decrypt(handle, &keyId, 0, nullptr, 0, &in, &out);
             },
             1009, {lookup, login}},
            {"SqlCryptExportKey",
             [this](EkmSessionHandle handle) {
                 Thumbprint thumbprint = unknownKey;
                 EkmCountedBuffer keyId = bufferOf(thumbprint);
                 std::vector<unsigned char> blob(512);
                 EkmCountedBuffer out = bufferOf(blob);
                 return ekm.exportKey(handle, &keyId, 0, 1, &out);
             },
             1005, {lookup, login}},
            {"SqlCryptGetKeyInfoByKeyId",
             [this](EkmSessionHandle handle) {
                 EkmKeyInfo info{};
                 return ekm.keyInfoByKeyId(handle, keyIdOf(unknownKey), &info);
             },
             1005, {lookup, login}},
            {"SqlCryptGetKeyInfoByName",
             [this](EkmSessionHandle handle) {
                 std::u16string name = u"shared";
                 EkmCountedBuffer keyName = nameBuffer(name);
                 EkmKeyInfo info{};
                 return ekm.keyInfoByName(handle, &keyName, &info);
             },
             1005, {"GET /v1/ferrow/keys/shared", login}},
            {"SqlCryptGetKeyInfoByThumb",
             [this](EkmSessionHandle handle) {
                 Thumbprint thumbprint = unknownKey;
                 EkmCountedBuffer keyId = bufferOf(thumbprint);
                 EkmKeyInfo info{};
                 return ekm.keyInfoByThumb(handle, &keyId, &info);
             },
             1005, {lookup, login}},
        };
    }

    Thumbprint key{};
    // Lookups by thumbprint or id of a key the cache does not hold go to the server first.
    Thumbprint unknownKey = thumbprintOf("no such public key");
    std::vector<unsigned char> ciphertext;
};

TEST_F(SessionsAndLoginsTest, ASessionThatIsNotOpenAnswers5WithTheExportsEvent)
{
    SessionRecord closed = openSession();
    closeSession(closed);
    SessionRecord neverOpened(999);
    for (const KeyExport& keyExport : keyExports()) {
        for (SessionRecord* session : {&closed, &neverOpened}) {
            SCOPED_TRACE(std::string(keyExport.name) + " with session " + std::to_string(session->id()));
            recorder->clear();
            clearRequests();
            EXPECT_EQ(EkmResult::AuthenticationFailure, keyExport.call(session->handle()));
            ASSERT_EQ(1u, recorder->events().size());
            EXPECT_EQ(keyExport.noSessionEvent, recorder->events()[0].id);
            EXPECT_EQ(EventRecorder::errorLevel, recorder->events()[0].level);
            EXPECT_TRUE(moduleRequests().empty());
        }
    }
}

TEST_F(SessionsAndLoginsTest, WithoutAListenerTheAnswersStayTheSame)
{
    recorder->stop();
    SessionRecord closed(77);
    SessionRecord refused = openSession(refusedRole);
    for (const KeyExport& keyExport : keyExports()) {
        SCOPED_TRACE(keyExport.name);
        EXPECT_EQ(EkmResult::AuthenticationFailure, keyExport.call(closed.handle()));
        EXPECT_EQ(2051, static_cast<int>(keyExport.call(refused.handle())));
    }
}

// The refused session opens while another session's credentials already hold a token: a token is never
// lent to other credentials, so the refused session still logs in for itself and is refused.
TEST_F(SessionsAndLoginsTest, RefusedCredentialsAnswer2051AfterOneLoginInEveryExport)
{
    SessionRecord accepted = openSession();
    SessionRecord refused = openSession(refusedRole);
    for (const KeyExport& keyExport : keyExports()) {
        SCOPED_TRACE(keyExport.name);
        recorder->clear();
        clearRequests();
        EXPECT_EQ(2051, static_cast<int>(keyExport.call(refused.handle())));
        EXPECT_EQ(keyExport.requestsWithRefusedCredentials, moduleRequestLines());
        const std::vector<std::string> authentication = recorder->texts(2051);
        EXPECT_EQ(std::vector<std::string>{loginRefused}, authentication);
        ASSERT_FALSE(recorder->events().empty());
        EXPECT_EQ(2051, recorder->events().back().id) << "the export's event comes after the repository's";
        for (const std::string& text : recorder->texts(2001)) EXPECT_NE(std::string::npos, text.find(loginRefused));
    }

    // The accepted credentials are untouched by the refusals.
    std::vector<unsigned char> plaintext;
    EXPECT_EQ(EkmResult::Success, decrypt(accepted, key, ciphertext, plaintext));
    EXPECT_EQ(bytesOf("secret"), plaintext);
}

}  // namespace
