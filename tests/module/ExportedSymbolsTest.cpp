// The module shows the host its entry points and nothing else: template objects of the libraries
// it is built from (Boost.Asio's call stacks, OpenSSL's init object, the error categories) must not
// bind to those of another library in the same process, or theirs to ours.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "DynamicSymbols.h"
#include "TemporaryDataFolder.h"

namespace {

TEST(ExportedSymbolsTest, TheModuleDefinesOnlyItsEntryPoints)
{
    const std::set<std::string> entryPoints = {
        "DllMain",
        "SqlCryptInitializeProvider",
        "SqlCryptFreeProvider",
        "SqlCryptGetProviderInfo",
        "SqlCryptGetNextAlgorithmId",
        "SqlCryptGetAlgorithmInfo",
        "SqlCryptGetNextKeyId",
        "SqlCryptImportKey",
        "SqlCryptOpenSession",
        "SqlCryptCloseSession",
        "SqlCryptCreateKey",
        "SqlCryptDropKey",
        "SqlCryptEncrypt",
        "SqlCryptDecrypt",
        "SqlCryptExportKey",
        "SqlCryptGetKeyInfoByKeyId",
        "SqlCryptGetKeyInfoByName",
        "SqlCryptGetKeyInfoByThumb",
    };
    EXPECT_EQ(entryPoints, definedDynamicSymbols(TemporaryDataFolder::builtModulePath()));
}

}  // namespace
