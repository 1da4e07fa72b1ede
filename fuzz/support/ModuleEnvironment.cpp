/*
 * Sets up the event provider with a listener whose callback aborts on any event text that is not
 * whole, terminated UTF-16, and registers the "config" store over a scratch config.json.
 */
#include "ModuleEnvironment.h"

#include <cstring>

#include "Configuration.h"
#include "FerrowKestromEvent.h"
#include "FuzzCheck.h"
#include "FuzzScratchFolder.h"
#include "event_listener.h"

namespace {

constexpr uint8_t InformationLevel = 4;
constexpr uint64_t ApplicationKeyword = 0x8000000000000000ULL;

void checkEvent(void* /*context*/, const EVENT_DESCRIPTOR* descriptor, const void* data, uint32_t size)
{
    fuzzCheck(descriptor != nullptr, "every event has a descriptor");
    // An event without data passes; otherwise the last code unit is copied out with memcpy because
    // the payload need not be aligned for char16_t.
    if (data == nullptr) return;
    fuzzCheck(size >= sizeof(char16_t) && size % sizeof(char16_t) == 0, "an event text is whole UTF-16 code units");
    char16_t last;
    std::memcpy(&last, static_cast<const char*>(data) + size - sizeof(char16_t), sizeof(last));
    fuzzCheck(last == u'\0', "an event text ends with its terminator");
}

}  // namespace

void startModuleEvents()
{
    // The static initializer makes registration and listener start happen once per process,
    // however often this is called.
    static const bool started = [] {
        registerEventProvider();
        EventListenerStart(&FerrowKestromEventProvider, InformationLevel, ApplicationKeyword, 0, &checkEvent, nullptr);
        return true;
    }();
    (void)started;
}

void registerConfigStore(const std::string& configText)
{
    writeScratchFile("config.json", configText);
    Configuration::cleanup(u"config");
    fuzzCheck(Configuration::initialize(scratchFilePath("config.json"), u"config", false), "config.json was written");
    Configuration::getInstance(u"config")->loadFromFile();
}
