// What start-up gives the module's code before it reads anything: the event provider, registered
// and enabled for informational events by a listener (so every error, event and trace text is
// built and written, as in a traced production run), and the store "config" with tracing on.
// Called from LLVMFuzzerInitialize; each part is set up once per process.
#pragma once

#include <string>

// Registers the event provider and starts a listener for it at the informational level. The
// listener checks that every event text arrives as a terminated UTF-16 string.
void startModuleEvents();

// Registers the store "config" over a config.json in the scratch folder holding configText and
// loads it. The default turns tracing on.
void registerConfigStore(
    const std::string& configText = R"({"enableTrace":true,"kestromApiBaseUrl":"http://127.0.0.1:1/"})");
