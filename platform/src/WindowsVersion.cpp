// The version query answers with the running kernel's version unless a test set another one.
#include <sys/utsname.h>

#include <atomic>
#include <cstdio>

#include "platform_test_controls.h"
#include "win32/errors.h"
#include "win32/sysinfo.h"

namespace {
constexpr DWORD kPlatformWin32Nt = 2;

// Major and minor in one word, so a reader never sees one half of a change.
std::atomic<uint64_t> reportedVersion{0};
std::atomic<DWORD> versionFailure{ERROR_SUCCESS};

// "6.1.0-18-amd64" -> 6, 1, 0; missing parts are 0.
void readKernelVersion(OSVERSIONINFOA& info)
{
    unsigned major = 0, minor = 0, build = 0;
    struct utsname names{};
    if (::uname(&names) == 0) std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.dwBuildNumber = build;
}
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
    readKernelVersion(*info);
    if (uint64_t reported = reportedVersion.load(); reported != 0) {
        info->dwMajorVersion = static_cast<DWORD>(reported >> 32);
        info->dwMinorVersion = static_cast<DWORD>(reported);
    }
    info->dwPlatformId = kPlatformWin32Nt;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

void PlatformSetReportedVersion(DWORD major, DWORD minor)
{
    reportedVersion.store(major == 0 ? 0 : (static_cast<uint64_t>(major) << 32) | minor);
}

void PlatformSetVersionFailure(DWORD error) { versionFailure.store(error); }
