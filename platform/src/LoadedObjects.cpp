#include "LoadedObjects.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

namespace {
int collectPath(struct dl_phdr_info* info, size_t /*size*/, void* paths)
{
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        static_cast<std::vector<std::string>*>(paths)->emplace_back(info->dlpi_name);
    }
    return 0;
}
}  // namespace

std::vector<std::string> loadedObjectPaths()
{
    // Collected first and looked at later: dlopen must not run under dl_iterate_phdr's lock.
    std::vector<std::string> paths;
    dl_iterate_phdr(collectPath, &paths);
    return paths;
}

void* handleOfLoadedObject(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);  // NOLOAD still took a reference
    return handle;
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path.front() == '/') return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}
