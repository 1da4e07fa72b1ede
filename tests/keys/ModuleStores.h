// The module's two configuration stores, "config" and "keyCache", over config.json and
// key_cache.json in a scratch folder: registered and loaded for the life of the object, released
// after. Only one may exist at a time (the store registry is process-wide).
#pragma once

#include <string>

#include "Configuration.h"
#include "ScratchFolder.h"

class ModuleStores {
public:
    static constexpr const char* tracingConfig = R"({"enableTrace":true,"kestromApiBaseUrl":"http://127.0.0.1:1/"})";

    // key_cache.json holds keyCacheText, config.json configText.
    explicit ModuleStores(const std::string& keyCacheText = "{}", const std::string& configText = tracingConfig);
    ~ModuleStores();
    ModuleStores(const ModuleStores&) = delete;
    ModuleStores& operator=(const ModuleStores&) = delete;

    Configuration* keyCacheStore() const;
    // The text of key_cache.json as it is on disk now.
    std::string keyCacheText() const;
    // Replaces key_cache.json on disk without touching the store.
    void writeKeyCacheText(const std::string& text) const;

private:
    ScratchFolder folder{"ekm-keys-"};
};
