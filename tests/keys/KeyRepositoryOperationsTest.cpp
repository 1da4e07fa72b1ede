/*
 * Tests KeyRepository against the in-process FakeKeyServer. Each check reads the server's request
 * log and recorded bodies, the module's error and trace events, or the key cache file on disk. The
 * repository is driven with refused requests, refused logins, outputs that are too small or
 * absent, and a drop racing a lookup. The tests compare exact event texts, so changing a message
 * prefix in the repository breaks them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "EkmInterface.h"
#include "KeyInfo.h"
#include "RepositoryOverFakeServer.h"
#include "api/KestromAuthenticationException.h"
#include "utils/TextConversion.h"
#include "win32/types.h"

namespace {

class KeyRepositoryOperationsTest : public RepositoryOverFakeServer {
protected:
    std::vector<uint8_t> input = {1, 2, 3};
    // Declared after input, so input is built first and this pointer refers to its live storage;
    // swapping the two members would read input before it exists.
    EkmCountedBuffer in{3, input.data()};
};

}  // namespace

// Create sends CREATE, then reads the key back with GET, and returns the read-back record. The
// cache file stays at its starting "{}" because neither step stores anything.
TEST_F(KeyRepositoryOperationsTest, CreateReadsTheNewKeyBackWithoutTellingTheCache)
{
    KeyInfo key = repository.Create(&session, u"payroll", u"RSA_2048");
    EXPECT_TRUE(key.IsValid());
    EXPECT_EQ(key.GetName(), u"payroll");
    EXPECT_EQ(key.GetPublicKey(), u"created payroll");
    EXPECT_EQ(server.requests, (std::vector<std::string>{"CREATE payroll", "GET payroll"}));
    EXPECT_EQ(server.bodies.at(0).serialize(), R"({"type":"RSA_2048"})");
    EXPECT_EQ(traces(), (std::vector<std::string>{"KeyRepository::Create: apiResult=0",
                                                  "KeyRepository::GetLatestByName apiResult=0"}));
    EXPECT_EQ(stores.keyCacheText(), "{}");
}

// A refused CREATE stops before any GET. A CREATE that succeeds but whose read-back GET is refused
// still yields the invalid record, with the error naming the lookup rather than the creation.
TEST_F(KeyRepositoryOperationsTest, RefusedCreateSendsNoReadAndRefusedReadBackGivesTheEmptyRecord)
{
    server.refused.insert("CREATE payroll");
    EXPECT_FALSE(repository.Create(&session, u"payroll", u"RSA_2048").IsValid());
    EXPECT_EQ(server.requests, std::vector<std::string>{"CREATE payroll"});
    EXPECT_EQ(errors(), std::vector<std::string>{"Error Creating Key: refused: CREATE payroll"});

    // Assigning the set drops the earlier refusal, and clearing events keeps the first phase's
    // error out of the comparison below.
    server.refused = {"GET audit"};
    events.clear();
    EXPECT_FALSE(repository.Create(&session, u"audit", u"RSA_2048").IsValid());
    EXPECT_EQ(errors(), std::vector<std::string>{"Error Getting Latest Key By Name: refused: GET audit"});
}

// A refused login throws out of every operation, but the logged prefixes differ: Create's
// read-back logs both, Drop logs only the API one, and Encrypt and Decrypt log only the
// authentication one.
TEST_F(KeyRepositoryOperationsTest, RefusedLoginsUseTheirOperationsPrefixes)
{
    server.refusedLogins = {"GET payroll"};
    EXPECT_THROW(repository.Create(&session, u"payroll", u"RSA_2048"), KestromAuthenticationException);
    EXPECT_EQ(errors(), (std::vector<std::string>{"KestromAuthenticationException: " + loginRefusedText,
                                                  "Kestrom API Exception: " + loginRefusedText}));

    server.refusedLogins = {"DELETE payroll", "ENCRYPT payroll", "DECRYPT payroll"};
    events.clear();
    // Starts true so the check below shows Encrypt clears didNotFit before the exception leaves
    // it.
    bool didNotFit = true;
    std::vector<uint8_t> output(16, 0xCC);
    EkmCountedBuffer out{16, output.data()};
    EXPECT_THROW(repository.Drop(&session, u"payroll"), KestromAuthenticationException);
    EXPECT_THROW(repository.Encrypt(&session, u"payroll", &in, &out, didNotFit), KestromAuthenticationException);
    EXPECT_FALSE(didNotFit);
    EXPECT_THROW(repository.Decrypt(&session, u"payroll", &in, &out, didNotFit), KestromAuthenticationException);
    EXPECT_EQ(errors(), (std::vector<std::string>{"Kestrom API Exception: " + loginRefusedText,
                                                  "KestromAuthenticationException: " + loginRefusedText,
                                                  "KestromAuthenticationException: " + loginRefusedText}));
    // The throw comes before any write: the size and the 0xCC fill are as they were.
    EXPECT_EQ(out.size, 16u);
    EXPECT_EQ(output, std::vector<uint8_t>(16, 0xCC));
}

// GetByThumb first fills the cache, so the test can show that a refused DELETE keeps the entry and
// a successful one removes it.
TEST_F(KeyRepositoryOperationsTest, DropMakesTheCacheForgetTheKeyOnlyWhenTheServerDeletedIt)
{
    server.addKey(u"payroll", {{u"1", u"pk payroll"}});
    ASSERT_TRUE(repository.GetByThumb(&session, thumbprintOf(u"pk payroll"), lookupFailed).IsValid());

    server.refused.insert("DELETE payroll");
    events.clear();
    EXPECT_FALSE(repository.Drop(&session, u"payroll"));
    EXPECT_EQ(traces(), std::vector<std::string>{"KeyRepository::Drop: apiResult=-1"});
    EXPECT_EQ(errors(), std::vector<std::string>{"Error Dropping Key: refused: DELETE payroll"});
    EXPECT_EQ(cache.GetByThumb(thumbprintOf(u"pk payroll")).getName(), u"payroll");

    server.refused.clear();
    events.clear();
    // The name carries a version suffix, yet the entry cached under plain "payroll" is forgotten;
    // the file then holds an empty cachedKeys object instead of the initial "{}".
    EXPECT_TRUE(repository.Drop(&session, u"payroll?version=1"));
    EXPECT_EQ(traces(), std::vector<std::string>{"KeyRepository::Drop: apiResult=0"});
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(cache.GetByThumb(thumbprintOf(u"pk payroll")).getName().empty());
    EXPECT_EQ(stores.keyCacheText(), R"({"cachedKeys":{}})");
}

// A lookup that read the key before a drop and finishes after it must not cache the dropped key: its
// id and thumbprint would keep answering, under a name that a new key may take.
TEST_F(KeyRepositoryOperationsTest, ALookupThatReadTheKeyBeforeADropLeavesItOutOfTheCache)
{
    using LookUp = std::function<KeyInfo(const std::u16string& publicKey)>;
    // One lookup by thumbprint and one by id, each on its own key name, so the second pass starts
    // from a key the first never touched.
    const std::pair<std::u16string, LookUp> lookups[] = {
        {u"payroll",
         [&](const std::u16string& pk) { return repository.GetByThumb(&session, thumbprintOf(pk), lookupFailed); }},
        {u"audit", [&](const std::u16string& pk) { return repository.GetById(&session, idOf(pk), lookupFailed); }},
    };
    for (const auto& [name, lookUp] : lookups) {
        SCOPED_TRACE(toUtf8(name));
        const std::u16string publicKey = u"pk " + name;
        server.addKey(name, {{u"1", publicKey}});
        std::promise<void> keyRead;
        std::promise<void> keyDropped;
        std::shared_future<void> dropped = keyDropped.get_future().share();
        // Runs on the lookup's thread once the fake has read the key: it tells the test thread the
        // read happened, then blocks until the drop is done.
        server.afterKeyRead = [&](const std::u16string&) {
            keyRead.set_value();
            dropped.wait();
        };

        // launch::async forces a separate thread; a deferred task would run only at found.get(),
        // and the wait on keyRead below would never return.
        std::future<KeyInfo> found = std::async(std::launch::async, lookUp, publicKey);
        keyRead.get_future().wait();
        EXPECT_TRUE(repository.Drop(&session, name));
        keyDropped.set_value();
        EXPECT_EQ(found.get().GetName(), name) << "the lookup answers what it read";
        // The hook holds this iteration's promises by reference, so it is removed before they go
        // out of scope.
        server.afterKeyRead = nullptr;

        EXPECT_TRUE(cache.GetByThumb(thumbprintOf(publicKey)).getName().empty());
        EXPECT_TRUE(cache.GetById(idOf(publicKey)).getName().empty());
        EXPECT_EQ(stores.keyCacheText().find(toUtf8(name)), std::string::npos) << stores.keyCacheText();
    }
}

// The ciphertext comes back as text and Encrypt stores each character's low byte: 59 'k' then 0x41
// from U+0141, 60 bytes, with the 196 bytes after them still 0xCC.
TEST_F(KeyRepositoryOperationsTest, EncryptWritesOneLowBytePerCharacterAndNothingMore)
{
    server.ciphertext = std::u16string(59, u'k') + u"\u0141";  // 60 characters, the last above U+00FF
    std::vector<uint8_t> output(256, 0xCC);
    EkmCountedBuffer out{256, output.data()};
    bool didNotFit = true;

    EXPECT_TRUE(repository.Encrypt(&session, u"payroll", &in, &out, didNotFit));
    EXPECT_FALSE(didNotFit);
    EXPECT_EQ(out.size, 60u);
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + 59), std::vector<uint8_t>(59, 'k'));
    EXPECT_EQ(output[59], 0x41);
    EXPECT_EQ(std::vector<uint8_t>(output.begin() + 60, output.end()), std::vector<uint8_t>(196, 0xCC));
    EXPECT_EQ(server.bodies.at(0).serialize(), R"({"plaintext":"AQID"})");
    EXPECT_EQ(traces(), std::vector<std::string>{"KeyRepository::Encrypt apiResult=0"});
}

// Each case first fails with didNotFit set and out.size replaced by the needed size (10 ciphertext
// characters or 4 plaintext bytes), leaving the buffer alone. A null data pointer counts as not
// fitting even when the capacity is enough.
TEST_F(KeyRepositoryOperationsTest, ResultsThatDoNotFitReportTheirSizeAndSaySo)
{
    server.ciphertext = u"0123456789";
    server.plaintext = {9, 8, 7, 6};
    struct Case {
        const char* what;
        bool encrypt;
        uint32_t capacity;
        bool withData;
    };
    const std::vector<Case> cases = {
        {"ciphertext one byte short", true, 9, true},
        {"ciphertext size query", true, 0, false},
        {"ciphertext without data but the right size", true, 10, false},
        {"plaintext one byte short", false, 3, true},
        {"plaintext without data but the right size", false, 4, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> output(16, 0xCC);
        EkmCountedBuffer out{c.capacity, c.withData ? output.data() : nullptr};
        bool didNotFit = false;
        bool ok = c.encrypt ? repository.Encrypt(&session, u"payroll", &in, &out, didNotFit)
                            : repository.Decrypt(&session, u"payroll", &in, &out, didNotFit);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(didNotFit) << c.what;
        EXPECT_EQ(out.size, c.encrypt ? 10u : 4u) << c.what;
        EXPECT_EQ(output, std::vector<uint8_t>(16, 0xCC)) << c.what;

        // out.size still holds the size the failed call reported, e.g. 10 after the capacity-9
        // case, so only the pointer needs setting for the retry to fit exactly.
        out.data = output.data();
        EXPECT_TRUE(c.encrypt ? repository.Encrypt(&session, u"payroll", &in, &out, didNotFit)
                              : repository.Decrypt(&session, u"payroll", &in, &out, didNotFit))
            << c.what;
        EXPECT_FALSE(didNotFit) << c.what;
    }
    EXPECT_TRUE(errors().empty());
}

// A refused request is not a size problem: didNotFit goes false and the output record's size stays
// 0.
TEST_F(KeyRepositoryOperationsTest, RefusalsLeaveTheOutputAlone)
{
    server.refused = {"ENCRYPT payroll", "DECRYPT payroll"};
    std::vector<uint8_t> output(16, 0xCC);
    EkmCountedBuffer out{0, nullptr};
    bool didNotFit = true;

    EXPECT_FALSE(repository.Encrypt(&session, u"payroll", &in, &out, didNotFit));
    EXPECT_FALSE(didNotFit);
    EXPECT_EQ(out.size, 0u);
    EkmCountedBuffer empty{0, nullptr};
    // An empty input still reaches the server as an empty ciphertext string, the second body
    // recorded.
    EXPECT_FALSE(repository.Decrypt(&session, u"payroll", &empty, &out, didNotFit));
    EXPECT_FALSE(didNotFit);
    EXPECT_EQ(server.bodies.at(1).serialize(), R"({"ciphertext":""})");
    EXPECT_EQ(errors(), (std::vector<std::string>{"Encrypt Error: refused: ENCRYPT payroll",
                                                  "Decrypt Error: refused: DECRYPT payroll"}));
    EXPECT_EQ(traces(), (std::vector<std::string>{"KeyRepository::Encrypt apiResult=-1",
                                                  "KeyRepository::Decrypt apiResult=-1"}));
}

// Each ciphertext byte is sent as the character with the same code, so 0xE9 and 0xFF become
// two-byte UTF-8 sequences in the JSON. This test sets no plaintext on the fake, and Decrypt
// reports zero bytes: success, out.size 0, buffer untouched.
TEST_F(KeyRepositoryOperationsTest, DecryptSendsTheBytesBackAsCharactersAndMayGiveNothing)
{
    std::vector<uint8_t> ciphertext = {'k', 'v', ':', 0xE9, 0xFF};
    EkmCountedBuffer cipherIn{5, ciphertext.data()};
    uint8_t output[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    EkmCountedBuffer out{4, output};
    bool didNotFit = true;

    EXPECT_TRUE(repository.Decrypt(&session, u"payroll", &cipherIn, &out, didNotFit));
    EXPECT_FALSE(didNotFit);
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(output[0], 0xCC);
    EXPECT_EQ(server.bodies.at(0).at(U("ciphertext")).as_string(), "kv:\xC3\xA9\xC3\xBF");
}
