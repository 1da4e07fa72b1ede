#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "utils/DataFolder.h"

namespace {

// The data folder is named after the module's folder: its last component, however the path to it
// is spelled.
TEST(DataFolderTest, TheFolderNameIsTheLastComponentOfTheModulesFolder)
{
    const std::pair<const char*, std::u16string> cases[] = {
        {"/opt/x/M.so", u"x"},
        {"/ekm/M.so", u"ekm"},
        {"/tmp/a//x/M.so", u"x"},
        {"/tmp/a/./x/M.so", u"x"},
        {"/tmp/x/./M.so", u"x"},
        {"/tmp/x//M.so", u"x"},
        // A path cut to fit its buffer: the name comes from what is left.
        {"/opt/ffff/FerrowKest", u"ffff"},
    };
    for (const auto& [modulePath, name] : cases) {
        SCOPED_TRACE(modulePath);
        EXPECT_EQ(name, folderNameOf(modulePath));
    }
}

TEST(DataFolderTest, AModuleInTheRootFolderHasNoFolderName)
{
    EXPECT_THROW(folderNameOf("/M.so"), std::out_of_range);
    EXPECT_THROW(folderNameOf("/tmp/../M.so"), std::out_of_range);
}

}  // namespace
