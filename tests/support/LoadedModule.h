// The provider module loaded through the platform loader, as the host loads it: its entry point
// runs on load and on unload. Exports are looked up by name with their declared types.
#pragma once

#include <filesystem>

#include "win32/libloader.h"

class LoadedModule {
public:
    explicit LoadedModule(const std::filesystem::path& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // False when the loader or the module's entry point refused the load.
    bool loaded() const { return module != nullptr; }
    DWORD loadError() const { return error; }
    // Frees the module now (its entry point detaches); does nothing when it is not loaded.
    void unload();

    // The export name as a pointer of the function's type, e.g. function<decltype(SqlCryptOpenSession)>(...),
    // or null. REQUIRES: loaded().
    template <typename Function>
    Function* function(const char* name) const
    {
        return reinterpret_cast<Function*>(GetProcAddress(module, name));
    }

private:
    HMODULE module = nullptr;
    DWORD error = 0;
};
