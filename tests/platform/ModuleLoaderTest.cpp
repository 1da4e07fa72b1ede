/*
 * Tests the LoadLibrary family against a probe module whose entry point logs attach and detach
 * lines to the file named by EKM_PROBE_LOG. The fixture points that variable at a file in a
 * temporary folder and clears EKM_PROBE_REFUSE_ATTACH. entryCall builds the exact line the probe
 * writes for a handle, so tests compare the log with what they expect. The tests cover reference
 * counts across loads and lookups, a refused attach, missing files and wrong names. They also
 * cover how GetModuleFileNameA reports and cuts the normalized absolute path.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"
#include "win32/errors.h"
#include "win32/libloader.h"

namespace {
constexpr const char* kProbePath = LOADER_PROBE_PATH;
// Lookups match this name exactly: a shortened name, an added .so or other letter case is not
// found.
constexpr const char* kProbeName = "EkmLoaderProbe";

std::string entryCall(const char* what, HMODULE module)
{
    char line[64];
    // Formats the handle with %p just as the probe logs its module, so the lines compare byte for
    // byte.
    std::snprintf(line, sizeof(line), "%s %p\n", what, static_cast<void*>(module));
    return line;
}

// Whether the probe is mapped at all, asked without changing its reference count.
bool probeLoaded()
{
    HMODULE module = nullptr;
    // The unchanged-refcount flag keeps this check from altering the counts that later FreeLibrary
    // calls rely on.
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, kProbeName, &module) == TRUE;
}

// The probe's entry point logs each call into a file of the test's temporary folder.
class ModuleLoaderTest : public ::testing::Test {
protected:
    std::string entryCalls() const
    {
        // Reads the whole log; a log never written gives an empty string.
        std::ifstream file(logPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TemporaryFolder folder;
    // Member order matters: folder is built before logPath, and logPath must exist before log sets
    // the variable from it.
    std::string logPath = (folder.path() / "entry.log").string();
    ScopedEnvironment log{"EKM_PROBE_LOG", logPath.c_str()};
    // Removes any inherited value, so attaches are accepted unless a test sets it.
    ScopedEnvironment attachAccepted{"EKM_PROBE_REFUSE_ATTACH", nullptr};
};

TEST_F(ModuleLoaderTest, LoadAttachesAndFreeDetaches)
{
    HMODULE module = LoadLibraryA(kProbePath);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(entryCalls(), entryCall("attach", module));
    EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    // The failed GetProcAddress sets the last error.
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_EQ(entryCalls(), entryCall("attach", module) + entryCall("detach", module));
    EXPECT_FALSE(probeLoaded());
}

TEST_F(ModuleLoaderTest, RefusedAttachIsDetachedAtOnceAndFailsTheLoad)
{
    ScopedEnvironment refuse("EKM_PROBE_REFUSE_ATTACH", "1");
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryA(kProbePath), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    const std::string calls = entryCalls();
    // The log must start with an attach line and hold a detach line after it; handles are not
    // compared since the load returned none.
    EXPECT_EQ(calls.rfind("attach ", 0), 0u) << calls;
    EXPECT_NE(calls.find("\ndetach "), std::string::npos) << calls;
    EXPECT_FALSE(probeLoaded());
}

TEST_F(ModuleLoaderTest, EntryPointSeesOneAttachAndOneDetachHoweverOftenLoaded)
{
    HMODULE first = LoadLibraryA(kProbePath);
    HMODULE second = LoadLibraryA(kProbePath);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    HMODULE counted = nullptr;
    ASSERT_EQ(GetModuleHandleExA(0, kProbeName, &counted), TRUE);  // a third reference
    EXPECT_EQ(counted, first);

    // Three references in all: two frees leave the module attached, and only the third detaches
    // it, so the entry point sees one attach and one detach.
    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_EQ(entryCalls(), entryCall("attach", first));
    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_EQ(entryCalls(), entryCall("attach", first) + entryCall("detach", first));
}

TEST_F(ModuleLoaderTest, LibraryWithoutItsOwnEntryPointJustLoads)
{
    HMODULE module = LoadLibraryA(PLAIN_LIBRARY_PATH);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "PlainLibraryProbeEntry"), nullptr);
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_EQ(entryCalls(), "");  // the probe's DllMain, reachable through it, is not its entry point
}

TEST_F(ModuleLoaderTest, MissingFileFailsWithModuleNotFound)
{
    // A file that does not exist fails the load with ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(LoadLibraryA((folder.path() / "Missing.so").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleLoaderTest, LookupByNameFindsTheModuleWithoutTakingAReference)
{
    HMODULE loaded = LoadLibraryA(kProbePath);
    ASSERT_NE(loaded, nullptr);
    HMODULE found = nullptr;
    ASSERT_EQ(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, kProbeName, &found), TRUE);
    EXPECT_EQ(found, loaded);

    for (const char* wrongName : {"EkmLoaderProb", "EkmLoaderProbe.so", "ekmloaderprobe"}) {
        // Seeded with a non-null value to show that a failed lookup writes null.
        HMODULE module = reinterpret_cast<HMODULE>(1);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, wrongName, &module), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << wrongName;
        EXPECT_EQ(module, nullptr);
    }

    EXPECT_EQ(FreeLibrary(loaded), TRUE);  // the lookup added nothing to free
    EXPECT_FALSE(probeLoaded());
}

TEST_F(ModuleLoaderTest, FileNameIsTheFullPathCutToFit)
{
    HMODULE module = LoadLibraryA(kProbePath);
    ASSERT_NE(module, nullptr);
    const std::string path = kProbePath;
    const DWORD length = static_cast<DWORD>(path.size());
    char buffer[4096];

    EXPECT_EQ(GetModuleFileNameA(module, buffer, sizeof(buffer)), length);
    EXPECT_EQ(std::string(buffer), path);
    // With room for the path and its terminator, the path's length is returned.
    EXPECT_EQ(GetModuleFileNameA(module, buffer, length + 1), length);

    SetLastError(ERROR_SUCCESS);
    // Exactly the path's length does not fit. The call then returns the buffer size, sets
    // ERROR_INSUFFICIENT_BUFFER and stores length - 1 characters plus the terminator. Size 5
    // likewise gives 4 characters.
    EXPECT_EQ(GetModuleFileNameA(module, buffer, length), length);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(buffer), path.substr(0, length - 1));
    EXPECT_EQ(GetModuleFileNameA(module, buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer), path.substr(0, 4));
    FreeLibrary(module);
}

// As on Windows, the path is the loaded module's full path in its plain spelling, whichever
// spelling the load used; a buffer too small for it gets that plain path cut.
TEST_F(ModuleLoaderTest, FileNameIsLexicallyNormal)
{
    const std::filesystem::path probe = kProbePath;
    const std::string folder = probe.parent_path().string();
    // Spells the same file with ./, a step up and back into the folder, and doubled slashes.
    const std::string spelled =
        folder + "/./..//" + probe.parent_path().filename().string() + "//" + probe.filename().string();
    HMODULE module = LoadLibraryA(spelled.c_str());
    ASSERT_NE(module, nullptr);
    char buffer[4096] = "";
    const DWORD length = GetModuleFileNameA(module, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, length), probe.string());

    // folder.size() + 2 characters and the terminator: the folder, its slash and the first
    // character of the file name.
    const DWORD cutSize = static_cast<DWORD>(folder.size() + 3);
    EXPECT_EQ(GetModuleFileNameA(module, buffer, cutSize), cutSize);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(buffer), probe.string().substr(0, cutSize - 1));
    FreeLibrary(module);
}

TEST_F(ModuleLoaderTest, FileNameOfAModuleLoadedByRelativePathIsAbsolute)
{
    const std::filesystem::path probe = kProbePath;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The load uses a path relative to the probe's grandparent folder. The current folder is then
    // moved before the name is read, and restored before any ASSERT can return early.
    std::filesystem::current_path(probe.parent_path().parent_path());
    HMODULE module = LoadLibraryA((probe.parent_path().filename() / probe.filename()).c_str());
    std::filesystem::current_path(folder.path());  // the path must not depend on the current folder
    char buffer[4096] = "";
    const DWORD length = module != nullptr ? GetModuleFileNameA(module, buffer, sizeof(buffer)) : 0;
    std::filesystem::current_path(previous);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(std::string(buffer, length), probe.string());
    FreeLibrary(module);
}
}  // namespace
