/*
 * Loads the module in the constructor, keeps the loader's error when that fails, and frees it once
 * through unload.
 */
#include "LoadedModule.h"

#include "win32/errors.h"

LoadedModule::LoadedModule(const std::filesystem::path& path)
{
    module = LoadLibraryA(path.c_str());
    if (module == nullptr) error = GetLastError();
}

LoadedModule::~LoadedModule() { unload(); }

void LoadedModule::unload()
{
    if (module == nullptr) return;
    FreeLibrary(module);
    module = nullptr;
}
