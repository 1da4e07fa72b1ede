/*
 * Tests GetVersionExA against the test controls that override its answer. By default it reports
 * 6.2 build 9200 with an empty service-pack string. PlatformSetReportedVersion replaces the major
 * and minor numbers until it is reset with zeros, and PlatformSetVersionFailure makes the call
 * fail with a chosen error. The fixture resets both controls after each test so no override leaks
 * into the next one, and query passes a correctly sized record and checks the return value.
 */
#include <gtest/gtest.h>

#include "platform_test_controls.h"
#include "win32/errors.h"
#include "win32/sysinfo.h"

namespace {
class WindowsVersionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        PlatformSetReportedVersion(0, 0);
        PlatformSetVersionFailure(0);
    }

    static OSVERSIONINFOA query(BOOL expected = TRUE)
    {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof(info);
        EXPECT_EQ(GetVersionExA(&info), expected);
        return info;
    }
};

// What current Windows reports to a program without a compatibility manifest, on any kernel.
TEST_F(WindowsVersionTest, ReportsWindowsSixPointTwoByDefault)
{
    const OSVERSIONINFOA info = query();
    EXPECT_EQ(info.dwOSVersionInfoSize, sizeof(OSVERSIONINFOA));
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 2u);
    EXPECT_EQ(info.dwBuildNumber, 9200u);
    EXPECT_EQ(info.dwPlatformId, 2u);
    EXPECT_STREQ(info.szCSDVersion, "");
}

TEST_F(WindowsVersionTest, ReportsTheVersionATestSetUntilItIsReset)
{
    PlatformSetReportedVersion(5, 2);
    OSVERSIONINFOA info = query();
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 2u);
    // Zeros for both parts restore the default answer instead of reporting 0.0.
    PlatformSetReportedVersion(0, 0);
    info = query();
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 2u);
}

TEST_F(WindowsVersionTest, FailsWithTheErrorATestChose)
{
    PlatformSetVersionFailure(1234);
    query(FALSE);
    EXPECT_EQ(GetLastError(), 1234u);
    PlatformSetVersionFailure(0);
    query(TRUE);
}

TEST_F(WindowsVersionTest, RefusesARecordOfAnotherSize)
{
    OSVERSIONINFOA info{};
    // A size four bytes short is refused, so callers must set dwOSVersionInfoSize to exactly
    // sizeof(OSVERSIONINFOA); a null record is refused as well.
    info.dwOSVersionInfoSize = sizeof(info) - 4;
    EXPECT_EQ(GetVersionExA(&info), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetVersionExA(nullptr), FALSE);
}
}  // namespace
