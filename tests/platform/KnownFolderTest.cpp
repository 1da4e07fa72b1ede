/*
 * Checks SHGetKnownFolderPath for the ProgramData folder. The answer comes from the PROGRAMDATA
 * environment variable, and falls back to /var/lib when that is unset or empty. A folder that does
 * not exist gives a not-found result with a null path, and other folder ids are refused.
 * ScopedEnvironment sets the variable for one test, and TemporaryFolder gives real folders to
 * point it at.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"
#include "win32/shlobj.h"

namespace {
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);

// What SHGetKnownFolderPath answered, with the text copied out before it is freed.
struct Answer {
    HRESULT result;
    std::u16string path;
    bool pathNull;
};

Answer programData(const GUID& folder = FOLDERID_ProgramData)
{
    PWSTR path = reinterpret_cast<PWSTR>(1);  // must be overwritten either way
    // pathNull is taken before the copy and the free, so failing calls can be checked for a null
    // out-pointer.
    Answer answer{SHGetKnownFolderPath(folder, 0, nullptr, &path), {}, path == nullptr};
    if (path != nullptr) answer.path = path;
    CoTaskMemFree(path);
    return answer;
}

TEST(KnownFolderTest, ProgramDataIsTheEnvironmentsFolder)
{
    TemporaryFolder folder;
    const std::string text = (folder.path() / "data \xc3\xa9").string();  // non-ASCII: converted to UTF-16
    std::filesystem::create_directory(text);
    ScopedEnvironment programDataSet("PROGRAMDATA", text.c_str());
    const Answer answer = programData();
    EXPECT_EQ(answer.result, S_OK);
    // The expected path is built in UTF-16, so the two UTF-8 bytes of é must arrive as one code
    // unit.
    EXPECT_EQ(answer.path, folder.path().u16string() + u"/data \u00e9");
}

TEST(KnownFolderTest, ProgramDataFallsBackToVarLibWhenUnsetOrEmpty)
{
    // Runs once with the variable removed and once with it set to an empty string.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnvironment programDataCleared("PROGRAMDATA", value);
        const Answer answer = programData();
        EXPECT_EQ(answer.result, S_OK);
        EXPECT_EQ(answer.path, u"/var/lib");
    }
}

TEST(KnownFolderTest, MissingFolderFailsWithoutPath)
{
    TemporaryFolder folder;
    const std::string missing = (folder.path() / "missing").string();
    ScopedEnvironment programDataSet("PROGRAMDATA", missing.c_str());
    const Answer answer = programData();
    EXPECT_EQ(answer.result, kFileNotFound);
    // Failure must overwrite the 1 placed in the out-pointer with null.
    EXPECT_TRUE(answer.pathNull);
}

TEST(KnownFolderTest, OtherFoldersAreRefused)
{
    const GUID documents = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
    const Answer answer = programData(documents);
    EXPECT_EQ(answer.result, kInvalidArgument);
    EXPECT_TRUE(answer.pathNull);
}
}  // namespace
