// config.json as start-up and the client factory read it: the store "config" is registered over
// the file and loaded, and the settings are read with the getters and defaults they use. Any file
// either loads or throws a std::exception (not JSON, not UTF-8); a missing or mistyped setting
// throws only where start-up requires it (kestromApiBaseUrl). A byte-order mark in front changes
// nothing. The settings then build the requests of a client, over a scripted transport that
// answers the first request 403, the login with a token and the rest 404.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "Configuration.h"
#include "FuzzCheck.h"
#include "FuzzScratchFolder.h"
#include "ImmediateRetryClock.h"
#include "InlineTaskScheduler.h"
#include "ModuleEnvironment.h"
#include "ScriptedTransport.h"
#include "api/KestromAPIClient.h"
#include "api/SentrelCredentials.h"
#include "models/EncryptDataPayload.h"
#include "models/EncryptDataResponse.h"
#include "models/GetKeyResponse.h"
#include "models/ListKeysResponse.h"

namespace {

struct Settings {
    bool loaded = false;
    bool hasBaseUrl = false;
    std::u16string baseUrl;
    std::u16string kestromNamespace;
    std::u16string sentrelMountPath;
    std::u16string ferrowMountPath;
    bool enableTrace = false;

    bool operator==(const Settings& other) const
    {
        return loaded == other.loaded && hasBaseUrl == other.hasBaseUrl && baseUrl == other.baseUrl &&
               kestromNamespace == other.kestromNamespace && sentrelMountPath == other.sentrelMountPath &&
               ferrowMountPath == other.ferrowMountPath && enableTrace == other.enableTrace;
    }
};

Settings readSettings(Configuration& store)
{
    Settings settings;
    try {
        store.loadFromFile();
    } catch (const std::exception&) {
        return settings;
    }
    settings.loaded = true;
    try {
        settings.baseUrl = store.getString(u"kestromApiBaseUrl");
        settings.hasBaseUrl = true;
    } catch (const std::runtime_error& error) {
        fuzzCheck(std::string(error.what()) == "Configuration does not contains a valid property kestromApiBaseUrl",
                  "a missing base URL is reported by name");
    }
    settings.kestromNamespace = store.getString(u"namespace", u"");
    settings.sentrelMountPath = store.getString(u"sentrelMountPath", u"sentrel");
    settings.ferrowMountPath = store.getString(u"ferrowMountPath", u"ferrow");
    settings.enableTrace = store.getBool(u"enableTrace", false);
    return settings;
}

// Start-up's own steps on the registered store: load, the required base URL, the trace gate.
void startUpOver(const uint8_t* data, size_t size)
{
    writeScratchFile("config.json", data, size);
    Configuration::cleanup(u"config");
    fuzzCheck(Configuration::initialize(scratchFilePath("config.json"), u"config", false), "config.json exists");
    try {
        Configuration::loadAll();
        Configuration::getInstance(u"config")->getString(u"kestromApiBaseUrl");
        traceEnabled();
    } catch (const std::exception&) {
        // Start-up fails with event 1000.
    }
}

void checkByteOrderMark(const uint8_t* data, size_t size, const Settings& plain)
{
    // A file of fewer than three bytes is not read at all, and a second mark is no longer skipped.
    if (size < 3 || (data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)) return;
    std::string marked = "\xEF\xBB\xBF";
    marked.append(reinterpret_cast<const char*>(data), size);
    writeScratchFile("config-bom.json", marked);
    Configuration store(scratchFilePath("config-bom.json"));
    fuzzCheck(readSettings(store) == plain, "a byte-order mark changes no setting");
}

// Runs one client operation; a base URL that is no URI throws before anything is sent.
template <typename Operation>
void attempt(Operation operation)
{
    try {
        operation();
    } catch (const std::exception&) {
    }
}

void sendRequests(const Settings& settings)
{
    ScriptedTransport transport;
    transport.answers.push_back({403, ""});
    transport.answers.push_back({200, R"({"auth":{"client_token":"token-1"}})"});
    transport.fallback = {404, ""};
    KestromAPIClient client(settings.baseUrl, settings.kestromNamespace, settings.sentrelMountPath,
                            settings.ferrowMountPath, SentrelCredentials(u"role", u"secret"), &transport);
    attempt([&] {
        GetKeyResponse key;
        client.getKey(u"payroll?version=2", key);
    });
    attempt([&] {
        ListKeysResponse list;
        client.listKeys(list);
    });
    attempt([&] {
        EncryptDataPayload payload({1, 2, 3});
        EncryptDataResponse encrypted;
        client.encryptData(u"payroll?version=2", payload, encrypted);
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    startModuleEvents();
    runLibraryTasksInline();
    ImmediateRetryClock::installForProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startUpOver(data, size);

    Configuration store(scratchFilePath("config.json"));
    const Settings settings = readSettings(store);
    checkByteOrderMark(data, size, settings);
    if (settings.hasBaseUrl) sendRequests(settings);
    return 0;
}
