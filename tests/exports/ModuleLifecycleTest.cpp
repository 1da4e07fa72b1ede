// Start-up with the key server's side in place (token holder, API factory, key cache, key repository)
// and shut-down with sessions still open. What tests/module shows about config.json and a missing or
// unparsable key_cache.json is not repeated here.
#include <algorithm>
#include <filesystem>

#include <cpprest/json.h>

#include "ExportsFixture.h"

namespace {

using web::json::value;

const std::string cacheNotLoaded = "Could not load any Keys from Cache, not an error.";

class ModuleLifecycleTest : public ExportsTest {
protected:
    // A key_cache.json entry for a key that exists on the server.
    std::string entryFor(const std::string& name, const std::string& publicKey) const
    {
        value entry = value::object();
        const Thumbprint thumbprint = thumbprintOf(publicKey);
        entry["id"] = value::number(keyIdOf(thumbprint));
        entry["name"] = value::string(name);
        entry["public_key"] = value::string(publicKey);
        entry["thumbprint"] = value::string(guidTextOf(thumbprint));
        return entry.serialize();
    }
};

TEST_F(ModuleLifecycleTest, StartUpTracesInOrderAndTheKeyCacheSaysWhenItFoundNothing)
{
    load(R"("enableTrace":true)");
    EXPECT_EQ((std::vector<std::string>{"Ferrow EKM Provider Loading", "Kestrom Server Base URL:" + server.baseUrl(),
                                        cacheNotLoaded}),
              recorder->texts(2000));
    EXPECT_EQ((std::vector<uint16_t>{2000, 2000, 2000}), recorder->ids());
    unload();

    load();
    EXPECT_EQ((std::vector<uint16_t>{2000}), recorder->ids()) << "without enableTrace only the loading trace";
}

// key_cache.json files that are JSON but not what the cache wrote: the module starts, loads what it can
// read, and finds everything else on the server. Text that is not UTF-8 refuses the load.
TEST_F(ModuleLifecycleTest, KeyCacheFilesThatStartUpTakesOrRefuses)
{
    const std::string publicKey = admin.createKey("kept").at(1);
    const Thumbprint kept = thumbprintOf(publicKey);
    const std::string entry = entryFor("kept", publicKey);
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        bool cacheTrace;   // "Could not load any Keys from Cache, not an error."
        bool keptIsCached;  // a lookup of "kept" by thumbprint sends no request
    };
    const Case cases[] = {
        {"not UTF-8", "{\"cachedKeys\":{\"k\xff\":{}}}", false, false, false},
        {"empty file", "", true, true, false},
        {"byte-order mark and one entry", "\xEF\xBB\xBF{\"cachedKeys\":{\"kept\":" + entry + "}}", true, false, true},
        {"other root members", "{\"owner\":\"dba\",\"cachedKeys\":{\"kept\":" + entry + "}}", true, false, true},
        {"cachedKeys null", R"({"cachedKeys":null})", true, true, false},
        {"cachedKeys a string", R"({"cachedKeys":"kept"})", true, true, false},
        {"cachedKeys an array", "{\"cachedKeys\":[" + entry + "]}", true, true, false},
        {"an entry before a broken one", "{\"cachedKeys\":{\"kept\":" + entry + ",\"x\":{\"id\":1}}}", true, true, true},
        {"a broken entry first", "{\"cachedKeys\":{\"a\":{\"thumbprint\":\"no-braces\"},\"kept\":" + entry + "}}", true,
         true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        data.writeFile("key_cache.json", row.text);
        data.writeConfig(config(R"("enableTrace":true)"));
        recorder = std::make_unique<EventRecorder>();
        module = std::make_unique<LoadedModule>(TemporaryDataFolder::modulePath());
        ASSERT_EQ(row.loads, module->loaded());
        const auto traces = recorder->texts(2000);
        EXPECT_EQ(row.cacheTrace, std::count(traces.begin(), traces.end(), cacheNotLoaded) == 1);
        if (!row.loads) {
            EXPECT_EQ(1u, recorder->withId(1000).size());
            EXPECT_EQ(row.text, data.readFile("key_cache.json"));
            continue;
        }
        ekm = ModuleExports(*module);
        SessionRecord session = openSession();
        clearRequests();
        const KeyInformation info = keyInfoByThumb(session, kept);
        ASSERT_EQ(EkmResult::Success, info.result);
        EXPECT_EQ(u"kept", info.name);
        EXPECT_EQ(row.keptIsCached, moduleRequests().empty());
        if (row.keptIsCached) {
            EXPECT_EQ(row.text, data.readFile("key_cache.json")) << "a cache hit writes nothing";
        } else {
            // The walk found the key: the cache writes its own file, every entry it holds and nothing else.
            const value written = value::parse(data.readFile("key_cache.json"));
            EXPECT_EQ(1u, written.at("cachedKeys").size());
            EXPECT_EQ(guidTextOf(kept), written.at("cachedKeys").at("kept").at("thumbprint").as_string());
        }
        unload();
    }
}

TEST_F(ModuleLifecycleTest, UnloadingWithOpenSessionsEndsThemAndLeavesTheKeyCacheFile)
{
    load();
    SessionRecord first = openSession();
    SessionRecord second = openSession(auditRole);
    const Thumbprint key = createKey(first, u"survivor");
    std::vector<unsigned char> ciphertext;
    ASSERT_EQ(EkmResult::Success, encrypt(second, key, bytesOf("kept across loads"), ciphertext));
    const std::string cache = data.readFile("key_cache.json");
    const auto written = std::filesystem::last_write_time(data.filePath("key_cache.json"));
    unload();
    EXPECT_EQ(cache, data.readFile("key_cache.json"));
    EXPECT_EQ(written, std::filesystem::last_write_time(data.filePath("key_cache.json")));

    // The next load knows no session of the last one; the key cache file carries over.
    load();
    for (SessionRecord* old : {&first, &second}) {
        recorder->clear();
        std::vector<unsigned char> plaintext;
        EXPECT_EQ(EkmResult::AuthenticationFailure, decrypt(*old, key, ciphertext, plaintext));
        EXPECT_EQ((std::vector<uint16_t>{1009}), recorder->ids());
    }
    SessionRecord fresh = openSession(auditRole);
    EXPECT_EQ(1, fresh.id());
    clearRequests();
    std::vector<unsigned char> plaintext;
    ASSERT_EQ(EkmResult::Success, decrypt(fresh, key, ciphertext, plaintext));
    EXPECT_EQ(bytesOf("kept across loads"), plaintext);
    EXPECT_EQ((std::vector<std::string>{"POST /v1/ferrow/decrypt/survivor", "POST /v1/auth/sentrel/login",
                                        "POST /v1/ferrow/decrypt/survivor"}),
              moduleRequestLines())
        << "the key comes from the cache; tokens do not outlive the load";
}

// The code stays mapped after an unload. A key export that still runs then finds neither session
// registry nor key repository: it answers 1 and does not crash.
TEST_F(ModuleLifecycleTest, AKeyExportAfterTheUnloadAnswersFailure)
{
    load();
    SessionRecord session = openSession();
    const Thumbprint key = createKey(session, u"orphan");
    const ModuleExports stale = ekm;
    unload();
    ekm = stale;
    clearRequests();
    recorder->clear();
    std::vector<unsigned char> output;
    EXPECT_EQ(EkmResult::Failure, encrypt(session, key, bytesOf("late"), output));
    EXPECT_EQ(EkmResult::Failure, decrypt(session, key, bytesOf("late"), output));
    EXPECT_EQ(EkmResult::Failure, keyInfoByName(session, u"orphan").result);
    EXPECT_EQ(EkmResult::Failure, keyInfoByThumb(session, key).result);
    EXPECT_EQ(EkmResult::Failure, keyInfoByKeyId(session, keyIdOf(key)).result);
    EXPECT_TRUE(moduleRequests().empty());
    EXPECT_TRUE(recorder->events().empty()) << "the provider is no longer registered";
}

}  // namespace
