/*
 * Sets up the trace environment in a fixed order: it writes the config file, initializes and loads
 * the store, then registers the provider. Teardown stops the recorder before unregistering the
 * provider and dropping the store.
 */
#include "ModuleTraceSetup.h"

#include <fstream>

#include "Configuration.h"
#include "FerrowKestromEvent.h"

ModuleTraceSetup::ModuleTraceSetup(const std::string& configText) : folder("ekm-api-test")
{
    const std::filesystem::path configFile = folder.path() / "config.json";
    // Binary mode writes the text byte for byte, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is loaded.
    std::ofstream(configFile, std::ios::binary) << configText;
    Configuration::initialize(configFile.u16string(), u"config", false);
    Configuration::getInstance(u"config")->loadFromFile();
    registerEventProvider();
}

ModuleTraceSetup::~ModuleTraceSetup()
{
    recorder.stop();
    unregisterEventProvider();
    Configuration::cleanup(u"config");
}

std::vector<std::string> ModuleTraceSetup::traces() const { return recorder.texts(TraceMessage.Id); }

std::string ModuleTraceSetup::allTraces() const
{
    std::string all;
    for (const std::string& text : traces()) {
        all += text + "\n";
    }
    return all;
}

void ModuleTraceSetup::clearTraces() { recorder.clear(); }
