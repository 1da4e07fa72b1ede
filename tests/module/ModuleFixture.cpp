/*
 * Load writes the config and starts the recorder before the loader runs; unload skips a fixture
 * without a module.
 */
#include "ModuleFixture.h"

void ModuleFixture::load(const char* config, uint8_t level)
{
    if (config != nullptr) data.writeConfig(config);
    if (level != 0) recorder = std::make_unique<EventRecorder>(level);
    module = std::make_unique<LoadedModule>(TemporaryDataFolder::modulePath());
}

void ModuleFixture::unload()
{
    if (module) module->unload();
}
