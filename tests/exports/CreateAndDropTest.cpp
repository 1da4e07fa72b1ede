// Creating and dropping keys through the exports: what the host gets back, what the server holds
// afterwards, and the events on each path.
#include <algorithm>
#include <stdexcept>

#include <cpprest/json.h>

#include "ExportsFixture.h"

namespace {

using web::json::value;

class CreateAndDropTest : public ExportsTest {
protected:
    void SetUp() override
    {
        // Trace events (id 2000) are on. The first test reads them, and the version-suffix test
        // filters them out.
        load(R"("enableTrace":true)");
        // Opened after load and used by every create and drop below.
        session = openSession();
    }

    // Passes algorithm 1. createKey writes the new key's thumbprint through keyId into the
    // caller's thumbprint, which a refused creation leaves untouched.
    EkmResult create(const std::u16string& name, Thumbprint& thumbprint)
    {
        std::u16string text = name;
        EkmCountedBuffer keyName = nameBuffer(text);
        EkmCountedBuffer keyId = bufferOf(thumbprint);
        return ekm.createKey(session.handle(), &keyName, 1, 0, &keyId);
    }

    EkmResult drop(Thumbprint thumbprint)
    {
        EkmCountedBuffer keyId = bufferOf(thumbprint);
        return ekm.dropKey(session.handle(), &keyId);
    }

    SessionRecord session;
};

TEST_F(CreateAndDropTest, CreateReturnsTheThumbprintOfTheNewKeysPublicKey)
{
    recorder->clear();
    Thumbprint thumbprint{};
    ASSERT_EQ(EkmResult::Success, create(u"payroll", thumbprint));
    // The returned thumbprint must equal the one computed from the server's public key for the new
    // name.
    EXPECT_EQ(hexOf(thumbprintOf(admin.publicKeys("payroll").at(1))), hexOf(thumbprint));
    const auto traces = recorder->texts(2000);
    EXPECT_NE(traces.end(), std::find(traces.begin(), traces.end(), "Creating Key: payroll"));
    EXPECT_EQ(1u, recorder->withId(1010).size());
    // 1010 is written exactly once, and as the last event.
    EXPECT_EQ(1010, recorder->ids().back());
    const auto requests = moduleRequests();
    ASSERT_FALSE(requests.empty());
    // The first request asks for an rsa-2048 key, and the last reads the new key back.
    EXPECT_EQ("rsa-2048", value::parse(requests.front().body).at("type").as_string());
    EXPECT_EQ("GET /v1/ferrow/keys/payroll", requests.back().line()) << "the new key is read back";
    EXPECT_EQ("{}", data.readFile("key_cache.json")) << "creating does not fill the key cache";
}

TEST_F(CreateAndDropTest, ACreationTheServerRefusesAnswers1AndLeavesTheKeyIdAlone)
{
    Thumbprint first{};
    ASSERT_EQ(EkmResult::Success, create(u"taken", first));
    recorder->clear();
    Thumbprint second;
    // Filled with 0xAB so that any write by the refused call shows in the first byte.
    second.fill(0xAB);
    EXPECT_EQ(EkmResult::Failure, create(u"taken", second));
    EXPECT_EQ(0xAB, second[0]);
    const auto errors = recorder->texts(2001);
    ASSERT_EQ(1u, errors.size());
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // the prefix.
    EXPECT_EQ(0u, errors[0].rfind("Error Creating Key: ", 0)) << errors[0];
    EXPECT_EQ(1u, recorder->withId(1006).size());
    EXPECT_EQ(1006, recorder->ids().back()) << "after the repository's event";
    EXPECT_TRUE(recorder->withId(1010).empty());
}

// A name with a version suffix names a version of a key, never a new key: the server would keep a key of
// that whole name that no lookup, drop or walk of the module could use.
TEST_F(CreateAndDropTest, ANameWithAVersionSuffixIsRefusedBeforeAnyRequest)
{
    // Each name holds "?version=": with a number after it, with nothing after it, with nothing
    // before it, and with more text after the number.
    for (const std::u16string name : {u"payroll?version=2", u"payroll?version=", u"?version=1", u"a?version=1?b"}) {
        SCOPED_TRACE(utf8(name));
        recorder->clear();
        clearRequests();
        Thumbprint thumbprint;
        thumbprint.fill(0xAB);
        EXPECT_EQ(EkmResult::Failure, create(name, thumbprint));
        EXPECT_EQ(0xAB, thumbprint[0]);
        EXPECT_TRUE(moduleRequests().empty()) << "nothing reaches the server";
        EXPECT_THROW(admin.publicKeys(utf8(name)), std::runtime_error) << "the server holds no such key";

        const auto errors = recorder->texts(2001);
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(0u, errors[0].rfind("Exception Creating Key: ", 0)) << errors[0];
        EXPECT_NE(std::string::npos, errors[0].find("?version=")) << "the event names the reason: " << errors[0];
        std::vector<uint16_t> ids = recorder->ids();
        // Trace events are on, so they are removed before the remaining ids are compared in order.
        ids.erase(std::remove(ids.begin(), ids.end(), 2000), ids.end());
        EXPECT_EQ((std::vector<uint16_t>{2001, 1006}), ids);
    }
    EXPECT_THROW(admin.publicKeys("payroll"), std::runtime_error) << "nor under the name before the suffix";
}

TEST_F(CreateAndDropTest, DropDeletesTheKeyAndItsCacheEntryOrAnswers1WhenRefused)
{
    Thumbprint kept{};
    Thumbprint dropped{};
    ASSERT_EQ(EkmResult::Success, create(u"kept", kept));
    ASSERT_EQ(EkmResult::Success, create(u"dropped", dropped));
    for (const Thumbprint& thumbprint : {kept, dropped}) {
        // These lookups put both keys in the key cache, which the cache checks at the end rely on,
        // since creating alone does not.
        ASSERT_EQ(EkmResult::Success, keyInfoByThumb(session, thumbprint).result);
    }

    // The server keeps a key that forbids deletion.
    admin.allowDeletion("dropped", false);
    recorder->clear();
    // A refused drop answers Failure, writes no 1011, and leaves the key findable by name.
    EXPECT_EQ(EkmResult::Failure, drop(dropped));
    EXPECT_TRUE(recorder->withId(1011).empty());
    EXPECT_EQ(EkmResult::Success, keyInfoByName(session, u"dropped").result);

    admin.allowDeletion("dropped", true);
    recorder->clear();
    clearRequests();
    // With deletion allowed, the drop sends only the DELETE request. Afterwards neither name nor
    // thumbprint finds the key, while kept stays cached and found.
    ASSERT_EQ(EkmResult::Success, drop(dropped));
    EXPECT_EQ(1u, recorder->withId(1011).size());
    EXPECT_EQ(std::vector<std::string>{"DELETE /v1/ferrow/keys/dropped"}, moduleRequestLines());
    EXPECT_EQ(EkmResult::NotFound, keyInfoByName(session, u"dropped").result);
    EXPECT_EQ(EkmResult::NotFound, keyInfoByThumb(session, dropped).result);
    const value cache = value::parse(data.readFile("key_cache.json")).at("cachedKeys");
    EXPECT_FALSE(cache.has_field("dropped"));
    EXPECT_TRUE(cache.has_field("kept"));
    EXPECT_EQ(EkmResult::Success, keyInfoByThumb(session, kept).result);
}

}  // namespace
