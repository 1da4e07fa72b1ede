/*
 * Tests the named configuration stores. initialize binds a file to a name, getInstance looks the
 * name up, loadFromFile parses the file, the getters read members, add and save change and write
 * them, and cleanup releases the name. Stores are shared by the whole process, so the fixture
 * releases every name the tests use after each test, and tests that loop over inputs release the
 * name inside the loop before registering it again. Each test works in its own scratch folder. The
 * byte order mark reader and the trace gate, which combines a store named config with an event
 * listener, are covered too.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Configuration.h"
#include "EventRecorder.h"
#include "FerrowKestromEvent.h"
#include "ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Default name that load registers and TearDown releases.
const std::u16string storeName = u"testStore";

class ConfigurationTest : public testing::Test {
protected:
    void TearDown() override
    {
        // Releasing names that were never registered is allowed, so this list can cover every name
        // any test uses and the next test starts with no stores.
        for (const auto* name : {u"testStore", u"a", u"b", u"config"}) Configuration::cleanup(name);
    }

    fs::path file(const std::string& name) const { return folder.path() / name; }

    void write(const std::string& name, const std::string& bytes) const
    {
        // Truncating mode replaces the whole file. The stream is a temporary, so it is flushed and
        // closed at the end of the statement, before any later read or load.
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        // Reads the file back as raw bytes so that encodings and byte order marks can be compared
        // exactly.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Registers and loads a store over a file holding bytes.
    Configuration& load(const std::string& bytes, const std::u16string& name = storeName)
    {
        write("store.json", bytes);
        // Passing false means initialize must find the file, which was written just above, so it
        // returns true here.
        EXPECT_TRUE(Configuration::initialize(file("store.json").u16string(), name, false));
        Configuration* store = Configuration::getInstance(name);
        store->loadFromFile();
        return *store;
    }

    // Each fixture gets its own folder, so the file names below never collide between tests.
    ScratchFolder folder{"ekm-configuration-"};
};

// Returns the what() text of a std::exception thrown by the call, or "(no exception)" when it
// returns normally; exceptions of other types pass through.
std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no exception)";
}

TEST_F(ConfigurationTest, ReadsTheSettingsWithAndWithoutByteOrderMark)
{
    const std::string json = R"({"kestromApiBaseUrl":"https://kestrom.example:8200/","namespace":"team","enableTrace":true})";
    // The second input is the same document behind the three UTF-8 byte order mark bytes, and both
    // must read alike. ferrowMountPath is absent, so its default comes back.
    for (const std::string& bytes : {json, "\xEF\xBB\xBF" + json}) {
        Configuration& store = load(bytes);
        EXPECT_EQ(u"https://kestrom.example:8200/", store.getString(u"kestromApiBaseUrl"));
        EXPECT_EQ(u"team", store.getString(u"namespace", u""));
        EXPECT_EQ(u"ferrow", store.getString(u"ferrowMountPath", u"ferrow"));
        EXPECT_TRUE(store.getBool(u"enableTrace", false));
        // Without this release, the next initialize under the same name would be ignored, because
        // a name keeps its first store.
        Configuration::cleanup(storeName);
    }
}

TEST_F(ConfigurationTest, FilesOfFewerThanThreeBytesAreNotParsed)
{
    // "[]" would turn the document into an array, and getJson would then throw.
    for (const std::string& bytes : {std::string(), std::string("5"), std::string("[]")}) {
        SCOPED_TRACE(bytes);
        Configuration& store = load(bytes);
        // The store still holds an empty object: getJson finds no member and returns null, and
        // getString without a default throws and names the property.
        EXPECT_EQ(web::json::value::null(), store.getJson(u"cachedKeys"));
        EXPECT_EQ("Configuration does not contains a valid property kestromApiBaseUrl",
                  messageOf([&] { store.getString(u"kestromApiBaseUrl"); }));
        Configuration::cleanup(storeName);
    }
}

TEST_F(ConfigurationTest, ADocumentThatIsNotAnObjectHasNoMembers)
{
    // An array, a string and a number each parse but have no members, so the getters fall back to
    // their defaults, and getString without one throws std::runtime_error.
    for (const char* bytes : {R"(["kestromApiBaseUrl", true])", R"("kestromApiBaseUrl")", "42"}) {
        SCOPED_TRACE(bytes);
        Configuration& store = load(bytes);
        EXPECT_EQ(u"default", store.getString(u"kestromApiBaseUrl", u"default"));
        EXPECT_FALSE(store.getBool(u"enableTrace", false));
        EXPECT_THROW(store.getString(u"kestromApiBaseUrl"), std::runtime_error);
        Configuration::cleanup(storeName);
    }
}

TEST_F(ConfigurationTest, MembersOfAnotherTypeCountAsAbsent)
{
    // getString accepts only a JSON string and getBool only a JSON boolean. A number, null or a
    // string where a boolean is wanted is treated as a missing member.
    Configuration& store = load(
        R"({"kestromApiBaseUrl":8200,"namespace":5,"sentrelMountPath":null,"enableTrace":"true","other":1})");
    EXPECT_EQ("Configuration does not contains a valid property kestromApiBaseUrl",
              messageOf([&] { store.getString(u"kestromApiBaseUrl"); }));
    EXPECT_EQ(u"", store.getString(u"namespace", u""));
    EXPECT_EQ(u"sentrel", store.getString(u"sentrelMountPath", u"sentrel"));
    EXPECT_FALSE(store.getBool(u"enableTrace", false));
    EXPECT_FALSE(store.getBool(u"other", false));
}

TEST_F(ConfigurationTest, GetBoolAnswersOnlyAJsonBoolean)
{
    const std::pair<std::string, bool> cases[] = {
        {R"({"enableTrace":true})", true},   {R"({"enableTrace":false})", false}, {R"({"enableTrace":"true"})", false},
        {R"({"enableTrace":1})", false},     {R"({})", false},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        // Each case is loaded into a fresh store, because the previous one was released at the end
        // of the loop.
        EXPECT_EQ(expected, load(json).getBool(u"enableTrace", false));
        Configuration::cleanup(storeName);
    }
    // A stored boolean wins over the default, false included.
    EXPECT_FALSE(load(R"({"enableTrace":false})").getBool(u"enableTrace", true));
}

TEST_F(ConfigurationTest, GettersAddNothingButGetJsonAddsAMissingMemberAsNull)
{
    Configuration& store = load("{}");
    // getString and getBool read without inserting anything, so save writes only the null that
    // getJson added for cachedKeys.
    store.getString(u"namespace", u"");
    store.getBool(u"enableTrace", false);
    EXPECT_EQ(web::json::value::null(), store.getJson(u"cachedKeys"));
    store.save();
    EXPECT_EQ(R"({"cachedKeys":null})", read("store.json"));
}

TEST_F(ConfigurationTest, InitializeWithoutAFileRegistersNothingUnlessAskedToCreateIt)
{
    // Without create, a missing file makes initialize return false, create nothing and register
    // nothing; getInstance then throws with the map's out-of-range message.
    EXPECT_FALSE(Configuration::initialize(file("missing.json").u16string(), storeName, false));
    EXPECT_FALSE(fs::exists(file("missing.json")));
    EXPECT_EQ("invalid map<K, T> key", messageOf([] { Configuration::getInstance(storeName); }));

    // With create true, the missing file is written as an empty object and the name is registered.
    EXPECT_TRUE(Configuration::initialize(file("created.json").u16string(), storeName, true));
    EXPECT_EQ("{}", read("created.json"));
    EXPECT_NE(nullptr, Configuration::getInstance(storeName));
}

TEST_F(ConfigurationTest, AStoreInAMissingFolderWorksInMemory)
{
    const fs::path path = folder.path() / "absent" / "key_cache.json";
    // initialize returns true although the folder is never created; the store keeps working from
    // memory, and save does not lose the added member.
    ASSERT_TRUE(Configuration::initialize(path.u16string(), storeName, true));
    EXPECT_FALSE(fs::exists(path.parent_path()));
    Configuration* store = Configuration::getInstance(storeName);
    store->add(u"cachedKeys", web::json::value::object());
    store->save();
    EXPECT_EQ(web::json::value::object(), store->getJson(u"cachedKeys"));
}

TEST_F(ConfigurationTest, ANameKeepsItsFirstStore)
{
    write("first.json", R"({"namespace":"first"})");
    write("second.json", R"({"namespace":"second"})");
    ASSERT_TRUE(Configuration::initialize(file("first.json").u16string(), storeName, false));
    // The second initialize still returns true, but the name stays bound to first.json, so loadAll
    // reads first.
    ASSERT_TRUE(Configuration::initialize(file("second.json").u16string(), storeName, false));
    Configuration::loadAll();
    EXPECT_EQ(u"first", Configuration::getInstance(storeName)->getString(u"namespace", u""));
}

TEST_F(ConfigurationTest, CleanupReleasesTheStoreAndIgnoresUnknownNames)
{
    load("{}");
    Configuration::cleanup(u"never registered");
    Configuration::cleanup(storeName);
    EXPECT_THROW(Configuration::getInstance(storeName), std::out_of_range);
}

TEST_F(ConfigurationTest, ABrokenFileKeepsTheDocumentAndReleasesTheLock)
{
    Configuration& store = load(R"({"namespace":"kept"})");
    // Each of these inputs makes loadFromFile throw, and after each one the document loaded before
    // stays in place.
    for (const std::string& broken : {std::string(R"({"namespace":)"), std::string("{\"namespace\":\"\xC3\x28\"}"),
                                      std::string("{\"kestromApiBaseUrl\":\"https://k\xEF\xBB\"}"),
                                      std::string("{\"namespace\":\"\xED\xA0\x80\"}")}) {
        write("store.json", broken);
        EXPECT_THROW(store.loadFromFile(), std::exception);
        EXPECT_EQ(u"kept", store.getString(u"namespace", u""));
    }
    // add on another thread can finish only if every failed load released the store's lock;
    // otherwise this join would never return.
    std::thread other([&] { store.add(u"fromAnotherThread", web::json::value::boolean(true)); });
    other.join();
    EXPECT_TRUE(store.getBool(u"fromAnotherThread", false));
}

TEST_F(ConfigurationTest, LoadAllStopsAtTheFirstBrokenStoreInNameOrder)
{
    write("a.json", "{ broken");
    write("b.json", R"({"namespace":"b"})");
    // b is registered first, but loadAll goes in name order: a throws before b is read, so b's
    // namespace is still absent.
    ASSERT_TRUE(Configuration::initialize(file("b.json").u16string(), u"b", false));
    ASSERT_TRUE(Configuration::initialize(file("a.json").u16string(), u"a", false));
    EXPECT_THROW(Configuration::loadAll(), std::exception);
    EXPECT_EQ(u"", Configuration::getInstance(u"b")->getString(u"namespace", u""));
}

TEST_F(ConfigurationTest, SaveWritesCompactSortedUtf8WithoutByteOrderMark)
{
    // The input has a byte order mark, extra whitespace and members out of order. save writes them
    // compact, sorted by name and as UTF-8 bytes, with zeta's new value.
    Configuration& store = load("\xEF\xBB\xBF{ \"zeta\" : 1,\n \"alpha\" : \"\xC3\xA9t\xC3\xA9\" }");
    store.add(u"middle", web::json::value::array({web::json::value::number(1), web::json::value::null()}));
    store.add(u"zeta", web::json::value::string("replaced"));
    store.save();
    EXPECT_EQ("{\"alpha\":\"\xC3\xA9t\xC3\xA9\",\"middle\":[1,null],\"zeta\":\"replaced\"}", read("store.json"));
    // Nothing of the replacement is left beside the file.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()));
}

// A write that cannot complete (here the file-size limit stands in for a full disk) leaves the old
// file whole; a save that truncated first would leave a broken file behind.
TEST_F(ConfigurationTest, AFailedSaveKeepsTheOldFile)
{
    const std::string original = R"({"cachedKeys":{}})";
    Configuration& store = load(original);
    // 4096 characters make the new document larger than the 1024-byte limit set below.
    store.add(u"cachedKeys", web::json::value::string(std::string(4096, 'k')));

    struct rlimit previous{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &previous));
    // With SIGXFSZ ignored, a write past the limit fails instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    store.save();
    // The limit and the handler are put back right after save, before any assertion that could end
    // the test early.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(original, read("store.json"));
    // Only store.json is in the folder, so the failed write left no partial file next to it.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()));
}

// The library reads 1e400 as infinity and would write it as "inf": the next start-up could not read
// the file. The store keeps the file it has instead.
TEST_F(ConfigurationTest, ADocumentThatWouldNotReadBackIsNotWritten)
{
    const std::string original = R"({"cachedKeys":{},"note":1e400})";
    Configuration& store = load(original);
    // Adding a member gives save a change to write, yet the file stays as it was.
    store.add(u"cachedKeys", web::json::value::object());
    store.save();
    EXPECT_EQ(original, read("store.json"));
    // The file that was kept still loads.
    EXPECT_NO_THROW(store.loadFromFile());
}

TEST_F(ConfigurationTest, StoreOperationsFromManyThreadsDoNotInterfere)
{
    Configuration& store = load("{}");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 50; ++i) {
                // Thread t writes its own member, membera to memberh, so threads never overwrite
                // each other's values.
                store.add(u"member" + std::u16string(1, static_cast<char16_t>(u'a' + t)), web::json::value::number(i));
                store.getJson(u"shared");
                if (i % 10 == 0) store.save();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    store.save();
    const auto saved = web::json::value::parse(read("store.json"));
    // Eight per-thread members plus shared, which getJson added as null, make nine. memberh
    // belongs to the thread with t = 7 (u'a' + 7), and its last value is 49.
    EXPECT_EQ(9u, saved.as_object().size());
    EXPECT_EQ(49, saved.at("memberh").as_integer());
}

TEST_F(ConfigurationTest, SkipUtf8BomLeavesTheStreamAfterTheMarkOrAtTheStart)
{
    std::istringstream marked("\xEF\xBB\xBFtext");
    // skipUtf8Bom consumes the three mark bytes when they are present and otherwise leaves the
    // stream at its start.
    skipUtf8Bom(marked);
    EXPECT_EQ("text", std::string(std::istreambuf_iterator<char>(marked), std::istreambuf_iterator<char>()));

    std::istringstream plain("{}x");
    skipUtf8Bom(plain);
    EXPECT_EQ("{}x", std::string(std::istreambuf_iterator<char>(plain), std::istreambuf_iterator<char>()));

    std::istringstream shortText("{}");
    skipUtf8Bom(shortText);
    // A stream shorter than three bytes is left in the failed state.
    EXPECT_TRUE(shortText.fail());
}

TEST_F(ConfigurationTest, TraceGateNeedsEnableTraceAndAnInformationListener)
{
    // traceEnabled needs a store named config whose enableTrace is a JSON true and a listener at
    // information level; each closed case below lacks one of these.
    EXPECT_FALSE(traceEnabled());  // no store "config" at all

    registerEventProvider();
    const std::pair<std::string, uint8_t> closed[] = {
        {R"({"enableTrace":true})", EventRecorder::errorLevel},
        {R"({"enableTrace":false})", EventRecorder::informationLevel},
        {R"({"enableTrace":"true"})", EventRecorder::informationLevel},
    };
    for (const auto& [json, level] : closed) {
        SCOPED_TRACE(json);
        load(json, u"config");
        // The recorder listens only while it exists, so each case is checked with its own
        // listener.
        EventRecorder recorder(level);
        EXPECT_FALSE(traceEnabled());
        Configuration::cleanup(u"config");
    }
    load(R"({"enableTrace":true})", u"config");
    {
        EventRecorder recorder;
        EXPECT_TRUE(traceEnabled());
    }
    // Once the recorder is gone the gate closes, even though the store still says true.
    EXPECT_FALSE(traceEnabled());
    unregisterEventProvider();
}

}  // namespace
