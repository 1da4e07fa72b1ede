// Module lookup by file name and a module's path. A module handle is the dlopen handle of the
// shared object throughout the platform layer (LoadLibraryA returns the same).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "LoadedObjects.h"
#include "ModuleLoader.h"
#include "win32/errors.h"
#include "win32/libloader.h"

namespace {
constexpr DWORD kSupportedFlags = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string programPath()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return path;
}

bool isProgram(HMODULE module)
{
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (program != nullptr) dlclose(program);
    return module == nullptr || module == program;
}

// The loaded object's path for a handle, or empty for a handle that names no loaded object. The
// dynamic linker keeps the path as the load spelled it; Windows answers with the full path in its
// plain form, without "." or ".." components and doubled separators.
std::string pathOf(HMODULE module)
{
    if (isProgram(module)) return programPath();
    for (const std::string& path : loadedObjectPaths()) {
        if (handleOfLoadedObject(path) == module) {
            return std::filesystem::path(absolutePath(path)).lexically_normal().string();
        }
    }
    return {};
}

// Win32 cuts a path that does not fit to size - 1 characters and its terminator.
DWORD copyCut(const std::string& text, LPSTR buffer, DWORD size)
{
    if (text.size() < size) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    }
    if (size > 0) {
        std::memcpy(buffer, text.data(), size - 1);
        buffer[size - 1] = '\0';
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
}  // namespace

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module)
{
    if (module == nullptr || (flags & ~kSupportedFlags) != 0 || flags == kSupportedFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    try {
        if (moduleName == nullptr) {
            *module = static_cast<HMODULE>(dlopen(nullptr, RTLD_LAZY));
            return TRUE;
        }
        const std::string wanted = std::string(moduleName) + ".so";
        const auto paths = loadedObjectPaths();
        auto found = std::find_if(paths.begin(), paths.end(),
                                  [&](const std::string& path) { return fileNameOf(path) == wanted; });
        const bool pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
        void* handle = nullptr;
        if (found != paths.end()) handle = dlopen(found->c_str(), RTLD_LAZY | RTLD_NOLOAD | (pin ? RTLD_NODELETE : 0));
        if (handle == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        *module = static_cast<HMODULE>(handle);
        // Without either flag the caller owns a reference and frees it with FreeLibrary.
        if ((flags & kSupportedFlags) == 0) {
            addLoaderReference(*module);
        } else {
            dlclose(handle);  // unchanged, or pinned for good
        }
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    if (buffer == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        const std::string path = pathOf(module);
        if (path.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        return copyCut(path, buffer, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
