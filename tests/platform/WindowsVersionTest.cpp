#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>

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

TEST_F(WindowsVersionTest, ReportsTheRunningKernel)
{
    struct utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string release = names.release;  // "6.1.0-18-amd64"
    const size_t firstDot = release.find('.');
    const OSVERSIONINFOA info = query();
    EXPECT_EQ(info.dwMajorVersion, std::stoul(release.substr(0, firstDot)));
    EXPECT_EQ(info.dwMinorVersion, std::stoul(release.substr(firstDot + 1)));
    EXPECT_EQ(info.dwPlatformId, 2u);
}

TEST_F(WindowsVersionTest, ReportsTheVersionATestSetUntilItIsReset)
{
    const DWORD kernelMajor = query().dwMajorVersion;
    PlatformSetReportedVersion(5, 2);
    OSVERSIONINFOA info = query();
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 2u);
    PlatformSetReportedVersion(0, 0);
    EXPECT_EQ(query().dwMajorVersion, kernelMajor);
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
    info.dwOSVersionInfoSize = sizeof(info) - 4;
    EXPECT_EQ(GetVersionExA(&info), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetVersionExA(nullptr), FALSE);
}
}  // namespace
