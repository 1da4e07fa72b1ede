/*
 * Tests that parseVersionedKeyName splits at the first ?version= into name and version, keeping
 * any later marker in the version. It returns no parts when the exact lower-case marker is absent.
 */
#include <gtest/gtest.h>

#include "utils/VersionedKeyName.h"

namespace {

using Parts = std::vector<std::string>;

TEST(ParseVersionedKeyName, SplitsAtTheFirstMarker)
{
    const std::pair<std::string, Parts> cases[] = {
        {"payroll?version=3", {"payroll", "3"}},
        {"payroll?version=", {"payroll", ""}},
        {"a?version=1?version=2", {"a", "1?version=2"}},
        {"?version=7", {"", "7"}},
        {"payroll?version=latest", {"payroll", "latest"}},
        {"payroll", {}},
        {"payroll?Version=3", {}},
        {"payroll?version", {}},
        {"", {}},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(expected, parseVersionedKeyName(name)) << name;
}

}  // namespace
