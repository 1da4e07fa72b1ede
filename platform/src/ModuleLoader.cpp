// The loader: dlopen/dlsym/dlclose with the Windows contract for a module's entry point. As on
// Windows, the entry point sees one process attach however often the module is loaded, and one
// detach when its last reference is freed.
#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>
#include <string>

#include "LoadedObjects.h"
#include "ModuleLoader.h"
#include "win32/errors.h"
#include "win32/libloader.h"

namespace {
// Stands in for the loader lock: held while an entry point runs, which may itself look modules
// up or load others on the same thread.
std::recursive_mutex loaderLock;
// References taken through LoadLibraryA per attached module.
std::map<void*, unsigned> attachedModules;

HMODULE asModule(void* handle) { return static_cast<HMODULE>(handle); }

// The DllMain that the object itself exports; one found in a library it depends on is not its own.
DLLMAIN_PROC ownEntryPoint(void* handle)
{
    void* symbol = dlsym(handle, "DllMain");
    if (symbol == nullptr) return nullptr;
    struct link_map* object = nullptr;
    struct link_map* definedIn = nullptr;
    Dl_info info{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &object) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&definedIn), RTLD_DL_LINKMAP) == 0 || definedIn != object) {
        return nullptr;
    }
    return reinterpret_cast<DLLMAIN_PROC>(symbol);
}

BOOL callEntryPoint(DLLMAIN_PROC entry, void* handle, DWORD reason)
{
    try {
        return entry(asModule(handle), reason, nullptr);
    } catch (...) {
        return FALSE;  // an exception out of an entry point counts as a refusal
    }
}

// REQUIRES: loaderLock held, the module freshly loaded. Runs the process attach; a refusal is
// answered with the detach at once and the module is unloaded again.
bool attach(void* handle)
{
    DLLMAIN_PROC entry = ownEntryPoint(handle);
    if (entry == nullptr || callEntryPoint(entry, handle, DLL_PROCESS_ATTACH)) return true;
    callEntryPoint(entry, handle, DLL_PROCESS_DETACH);
    return false;
}
}  // namespace

void addLoaderReference(HMODULE module)
{
    std::lock_guard<std::recursive_mutex> lock(loaderLock);
    auto found = attachedModules.find(module);
    if (found != attachedModules.end()) ++found->second;
}

HMODULE LoadLibraryA(LPCSTR path)
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::lock_guard<std::recursive_mutex> lock(loaderLock);
        // A path with a folder is made absolute now, so the module's file name stays right after a
        // change of the current folder; a bare name is searched for by the dynamic linker.
        const std::string file = std::string(path).find('/') != std::string::npos ? absolutePath(path) : path;
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        if (++attachedModules[handle] > 1) return asModule(handle);
        if (!attach(handle)) {
            attachedModules.erase(handle);
            dlclose(handle);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
        return asModule(handle);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (module == nullptr || name == nullptr) {
        SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(loaderLock);
    auto found = attachedModules.find(module);
    if (found != attachedModules.end() && --found->second == 0) {
        attachedModules.erase(found);
        if (DLLMAIN_PROC entry = ownEntryPoint(module)) callEntryPoint(entry, module, DLL_PROCESS_DETACH);
    }
    if (dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
