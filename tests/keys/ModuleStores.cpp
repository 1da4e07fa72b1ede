/*
 * Sets up the module's two configuration stores over files in a scratch folder: both JSON files
 * are written, registered as config and keyCache, then loaded together. The destructor and the
 * failure path release both registrations, keyCache first. keyCacheText reads the file byte for
 * byte, so tests see what the store last saved.
 */
#include "ModuleStores.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "utils/TextConversion.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::u16string pathText(const std::filesystem::path& path) { return toUtf16(path.string()); }

}  // namespace

ModuleStores::ModuleStores(const std::string& keyCacheText, const std::string& configText)
{
    writeFile(folder.path() / "config.json", configText);
    writeFile(folder.path() / "key_cache.json", keyCacheText);
    Configuration::initialize(pathText(folder.path() / "config.json"), u"config", false);
    Configuration::initialize(pathText(folder.path() / "key_cache.json"), u"keyCache", true);
    // A constructor that throws never runs the destructor, so both registrations are released here
    // before the exception goes on.
    try {
        Configuration::loadAll();
    } catch (...) {
        Configuration::cleanup(u"keyCache");
        Configuration::cleanup(u"config");
        throw;
    }
}

ModuleStores::~ModuleStores()
{
    Configuration::cleanup(u"keyCache");
    Configuration::cleanup(u"config");
}

Configuration* ModuleStores::keyCacheStore() const { return Configuration::getInstance(u"keyCache"); }

std::string ModuleStores::keyCacheText() const
{
    std::ifstream file(folder.path() / "key_cache.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void ModuleStores::writeKeyCacheText(const std::string& text) const
{
    writeFile(folder.path() / "key_cache.json", text);
}
