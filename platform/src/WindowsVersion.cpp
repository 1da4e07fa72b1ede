// The version query answers as current Windows does to a program without a compatibility manifest
// (6.2, build 9200), whatever the kernel, unless a test set another version.
#include <atomic>

#include "platform_test_controls.h"
#include "win32/errors.h"
#include "win32/sysinfo.h"

namespace {
constexpr DWORD kPlatformWin32Nt = 2;
constexpr DWORD kDefaultMajor = 6;
constexpr DWORD kDefaultMinor = 2;
constexpr DWORD kDefaultBuild = 9200;

// Major and minor in one word, so a reader never sees one half of a change.
std::atomic<uint64_t> reportedVersion{0};
std::atomic<DWORD> versionFailure{ERROR_SUCCESS};
}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (DWORD failure = versionFailure.load(); failure != ERROR_SUCCESS) {
        SetLastError(failure);
        return FALSE;
    }
    const uint64_t reported = reportedVersion.load();
    info->dwMajorVersion = reported != 0 ? static_cast<DWORD>(reported >> 32) : kDefaultMajor;
    info->dwMinorVersion = reported != 0 ? static_cast<DWORD>(reported) : kDefaultMinor;
    info->dwBuildNumber = kDefaultBuild;
    info->dwPlatformId = kPlatformWin32Nt;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

void PlatformSetReportedVersion(DWORD major, DWORD minor)
{
    reportedVersion.store(major == 0 ? 0 : (static_cast<uint64_t>(major) << 32) | minor);
}

void PlatformSetVersionFailure(DWORD error) { versionFailure.store(error); }
