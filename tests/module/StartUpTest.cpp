// Start-up and shut-down as the loader runs them: what a data folder makes of a load, and what the
// module leaves behind for the next one.
#include <filesystem>
#include <functional>

#include "ModuleFixture.h"

namespace {

// The start of the error text; the config path follows it.
const std::string notFound = "Configuration file was not found at ";

class StartUpTest : public ModuleFixture {};

TEST_F(StartUpTest, WithoutConfigJsonTheLoadIsRefused)
{
    // A null config means no config.json is written. The load then records a loading trace (2000)
    // and an error (1000) that names the expected path, and creates no key cache.
    load(nullptr);
    EXPECT_FALSE(module->loaded());
    EXPECT_EQ((std::vector<uint16_t>{2000, 1000}), recorder->ids());
    EXPECT_EQ((std::vector<std::string>{"Ferrow EKM Provider Loading"}), recorder->texts(2000));
    EXPECT_EQ((std::vector<std::string>{notFound + data.filePath("config.json").string()}), recorder->texts(1000));
    EXPECT_FALSE(data.hasFile("key_cache.json"));
}

TEST_F(StartUpTest, ConfigurationErrorsRefuseTheLoadWithTheirText)
{
    const std::string missingUrl = "Configuration does not contains a valid property kestromApiBaseUrl";
    // Each config text comes with a check on the single error the load records. A missing,
    // non-string or null URL, an empty file, or a non-object root give the same message. Broken
    // JSON must mention a syntax error, and an invalid byte inside a string needs only some text.
    const std::pair<std::string, std::function<bool(const std::string&)>> cases[] = {
        {R"({"namespace":"team"})", [&](const std::string& text) { return text == missingUrl; }},
        {R"({"kestromApiBaseUrl":8200})", [&](const std::string& text) { return text == missingUrl; }},
        {R"({"kestromApiBaseUrl":null})", [&](const std::string& text) { return text == missingUrl; }},
        {"", [&](const std::string& text) { return text == missingUrl; }},
        {R"(["kestromApiBaseUrl"])", [&](const std::string& text) { return text == missingUrl; }},
        {R"({"kestromApiBaseUrl": "http://h/",)", [](const std::string& text) { return text.find("Syntax error") != std::string::npos; }},
        {"{\"kestromApiBaseUrl\":\"http://h/\xff\"}", [](const std::string& text) { return !text.empty(); }},
    };
    for (const auto& [config, expectedText] : cases) {
        SCOPED_TRACE(config);
        // load rewrites config.json and replaces the recorder on every pass, so each pass sees
        // only its own events.
        load(config.c_str());
        EXPECT_FALSE(module->loaded());
        const auto texts = recorder->texts(1000);
        ASSERT_EQ(1u, texts.size());
        EXPECT_TRUE(expectedText(texts[0])) << texts[0];
        // The failed module is dropped before the next pass loads again.
        module.reset();
    }
}

TEST_F(StartUpTest, AByteOrderMarkIsSkipped)
{
    // The three bytes before the brace are a UTF-8 byte order mark.
    load("\xEF\xBB\xBF{\"kestromApiBaseUrl\":\"http://127.0.0.1:8200/\"}");
    EXPECT_TRUE(module->loaded());
}

TEST_F(StartUpTest, AMissingKeyCacheIsCreatedEmpty)
{
    load();
    ASSERT_TRUE(module->loaded());
    // With no key cache present, a successful load writes an empty JSON object and records only
    // the loading trace.
    EXPECT_EQ("{}", data.readFile("key_cache.json"));
    EXPECT_EQ((std::vector<uint16_t>{2000}), recorder->ids());
}

TEST_F(StartUpTest, ABrokenKeyCacheRefusesTheLoad)
{
    // A truncated cache refuses the load with one error, and the file is left as it was rather
    // than replaced by an empty cache.
    data.writeFile("key_cache.json", "{\"cachedKeys\":");
    load();
    EXPECT_FALSE(module->loaded());
    ASSERT_EQ(1u, recorder->texts(1000).size());
    EXPECT_EQ("{\"cachedKeys\":", data.readFile("key_cache.json"));
}

TEST_F(StartUpTest, TracesTheBaseUrlWhenTracingIsOn)
{
    load(R"({"kestromApiBaseUrl":"https://kestrom.example/","enableTrace":true})");
    ASSERT_TRUE(module->loaded());
    const auto traces = recorder->texts(2000);
    // At least two traces: the loading trace first, then the base URL taken from the config.
    ASSERT_LE(2u, traces.size());
    EXPECT_EQ("Ferrow EKM Provider Loading", traces[0]);
    EXPECT_EQ("Kestrom Server Base URL:https://kestrom.example/", traces[1]);
}

TEST_F(StartUpTest, AnErrorListenerSeesNoTraces)
{
    // At error level, traces are filtered out even with enableTrace set, and a good load records
    // no errors.
    load(R"({"kestromApiBaseUrl":"https://kestrom.example/","enableTrace":true})", EventRecorder::errorLevel);
    ASSERT_TRUE(module->loaded());
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(StartUpTest, WithoutAListenerTheLoadIsTheSame)
{
    // Level 0 creates no recorder, and the load still succeeds and creates the cache.
    load(validConfig, 0);
    EXPECT_TRUE(module->loaded());
    EXPECT_EQ("{}", data.readFile("key_cache.json"));
}

TEST_F(StartUpTest, AProgramDataFolderThatDoesNotExistRefusesTheLoad)
{
    data.writeConfig(validConfig);
    // The config is written before PROGRAMDATA is pointed at a folder that does not exist. load
    // gets null, so it does not write the config again.
    const std::string missing = (data.programData() / "absent").string();
    ::setenv("PROGRAMDATA", missing.c_str(), 1);
    load(nullptr, EventRecorder::errorLevel);
    EXPECT_FALSE(module->loaded());
    // The error-level listener sees the folder error with id 2001 and the refusal with id 1000.
    EXPECT_EQ((std::vector<std::string>{"Error finding ProgramData folder, error=-2147024894"}), recorder->texts(2001));
    EXPECT_EQ((std::vector<std::string>{"Failed to find ProgramData path"}), recorder->texts(1000));
}

TEST_F(StartUpTest, UnloadingLeavesTheKeyCacheAsItWas)
{
    const std::string cache = "{ \"cachedKeys\" : {} }\n";
    // A cache with its own spacing and trailing newline shows that neither the load nor the unload
    // rewrites an existing cache.
    data.writeFile("key_cache.json", cache);
    load();
    ASSERT_TRUE(module->loaded());
    unload();
    EXPECT_EQ(cache, data.readFile("key_cache.json"));
}

// The module stays mapped after an unload: a second load must start from the beginning all the same.
TEST_F(StartUpTest, ASecondLoadStartsAfresh)
{
    load();
    ASSERT_TRUE(module->loaded());
    auto openSession = exported<decltype(SqlCryptOpenSession)>("SqlCryptOpenSession");
    EkmAuthInfo auth{{0, nullptr}, {0, nullptr}};
    SessionRecord record;
    ASSERT_EQ(EkmResult::Success, openSession(&auth, record.bytes));
    // The two opens of the first load give ids 1 and 2.
    ASSERT_EQ(EkmResult::Success, openSession(&auth, record.bytes));
    ASSERT_EQ(2, record.id());
    unload();

    // Settings come from the file as it is at the next load, and events from the new listener only.
    data.writeConfig(R"({"kestromApiBaseUrl":"http://second/","enableTrace":true})");
    // The recorder and the module are rebuilt in the same order load uses, after the config file
    // has been rewritten.
    recorder = std::make_unique<EventRecorder>();
    module = std::make_unique<LoadedModule>(TemporaryDataFolder::modulePath());
    ASSERT_TRUE(module->loaded());
    // The second trace carries the new base URL, so settings were read again.
    EXPECT_EQ("Kestrom Server Base URL:http://second/", recorder->texts(2000).at(1));
    openSession = exported<decltype(SqlCryptOpenSession)>("SqlCryptOpenSession");
    ASSERT_EQ(EkmResult::Success, openSession(&auth, record.bytes));
    // Session ids start over at 1 after the reload.
    EXPECT_EQ(1, record.id());
}

TEST_F(StartUpTest, AfterAnUnloadNoEventReachesTheListener)
{
    load();
    ASSERT_TRUE(module->loaded());
    auto freeProvider = exported<decltype(SqlCryptFreeProvider)>("SqlCryptFreeProvider");
    unload();
    recorder->clear();
    // The code stays mapped; a stray call after the unload finds the provider unregistered.
    freeProvider();
    // The call's return value is not checked; only the absence of events is.
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(StartUpTest, ThreadNotificationsTouchNothing)
{
    load();
    ASSERT_TRUE(module->loaded());
    auto dllMain = exported<decltype(DllMain)>("DllMain");
    auto openSession = exported<decltype(SqlCryptOpenSession)>("SqlCryptOpenSession");
    // Thread attach and detach with null arguments must return TRUE and leave session numbering
    // alone, so the first open still gets 1.
    EXPECT_EQ(TRUE, dllMain(nullptr, DLL_THREAD_ATTACH, nullptr));
    EXPECT_EQ(TRUE, dllMain(nullptr, DLL_THREAD_DETACH, nullptr));
    EkmAuthInfo auth{{0, nullptr}, {0, nullptr}};
    SessionRecord record;
    EXPECT_EQ(EkmResult::Success, openSession(&auth, record.bytes));
    EXPECT_EQ(1, record.id());
}

}  // namespace
