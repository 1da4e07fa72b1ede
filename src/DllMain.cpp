// The module's entry point: all set-up happens when the host loads the module and all tear-down
// when it unloads it. The module stays mapped after an unload (it is linked nodelete) and its static
// objects are not built again, so start-up creates every process-wide object afresh and shut-down
// leaves nothing behind that would make the next load differ.
#include <exception>
#include <stdexcept>
#include <string>

#include "Configuration.h"
#include "FerrowKestromEvent.h"
#include "KeyCache.h"
#include "KeyRepository.h"
#include "SessionRepository.h"
#include "SqlCryptExports.h"
#include "api/KestromAPIFactory.h"
#include "api/TokenHolder.h"
#include "utils/DataFolder.h"
#include "utils/TextConversion.h"
#include "win32/libloader.h"

namespace {

constexpr char16_t unhandledStartUpError[] =
    u"An unhandled error has occurred during Ferrow Kestrom EKM Provider initialization. Make sure the "
    u"config.json file is well formed, with UTF-8 encoding and it has the required properties.";

void reportUnhandledStartUpError()
{
    if (errorEventsEnabled()) writeEvent(GenericError, unhandledStartUpError);
}

void reportConfigurationError(const std::exception& error)
{
    if (!errorEventsEnabled()) return;
    std::u16string text;
    try {
        text = toUtf16(error.what());
    } catch (const std::range_error&) {
        reportUnhandledStartUpError();
        return;
    }
    writeEvent(ConfigurationReadError, text.c_str());
}

// Registers the stores "config" and "keyCache" over the data folder's two files, loads them and
// returns the key server's base URL. False, after its event, when config.json does not exist.
bool loadConfiguration(std::u16string& baseUrl)
{
    if (!Configuration::initialize(programDataFilePath(u"config.json"), u"config", false)) {
        if (errorEventsEnabled()) {
            const std::u16string text = u"Configuration file was not found at " + programDataFilePath(u"config.json");
            writeEvent(ConfigurationReadError, text.c_str());
        }
        return false;
    }
    Configuration::initialize(programDataFilePath(u"key_cache.json"), u"keyCache", true);
    Configuration::loadAll();

    baseUrl = Configuration::getInstance(u"config")->getString(u"kestromApiBaseUrl");
    if (traceEnabled()) {
        const std::u16string text = u"Kestrom Server Base URL:" + baseUrl;
        writeEvent(TraceMessage, text.c_str());
    }
    return true;
}

// The key server's side of the module, created between the configuration and the session registry:
// the token holder, the API client factory over baseUrl, the key cache over the store "keyCache" and
// the key repository over the cache and the factory.
void createKeyServices(const std::u16string& baseUrl)
{
    TokenHolder::Initialize();
    KestromAPIFactory::Initialize(baseUrl);
    IKestromAPIFactory* factory = KestromAPIFactory::GetInstance();
    KeyCache::Initialize(Configuration::getInstance(u"keyCache"));
    KeyRepository::Initialize(KeyCache::GetInstance(), factory);
}

BOOL startUp()
{
    try {
        registerEventProvider();
        if (infoEventsEnabled()) writeEvent(TraceMessage, u"Ferrow EKM Provider Loading");

        std::u16string baseUrl;
        if (!loadConfiguration(baseUrl)) return FALSE;
        createKeyServices(baseUrl);
        SessionRepository::Initialize();
        return TRUE;
    } catch (const std::exception& error) {
        reportConfigurationError(error);
        return FALSE;
    } catch (...) {
        reportUnhandledStartUpError();
        return FALSE;
    }
}

// Runs one step of shut-down; a failure in it must not keep the later steps, above all the
// provider's unregistration, from running. Shut-down reports nothing.
template <typename Step>
void runQuietly(Step step) noexcept
{
    try {
        step();
    } catch (...) {
    }
}

BOOL shutDown()
{
    runQuietly([] { SessionRepository::Destroy(); });
    // The repository and the cache point at the store "keyCache", which goes next.
    runQuietly([] { KeyRepository::Destroy(); });
    runQuietly([] { KeyCache::Destroy(); });
    runQuietly([] { Configuration::cleanup(u"keyCache"); });
    runQuietly([] { Configuration::cleanup(u"config"); });
    runQuietly([] { unregisterEventProvider(); });
    return TRUE;
}

}  // namespace

BOOL DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return startUp();
    case DLL_PROCESS_DETACH:
        return shutDown();
    default:
        return TRUE;
    }
}
