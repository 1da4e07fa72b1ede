// A module for the loader tests. Its entry point appends "attach <module>" or "detach <module>"
// to the file named by EKM_PROBE_LOG, and refuses the attach when EKM_PROBE_REFUSE_ATTACH is "1".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win32/libloader.h"

namespace {
void logCall(const char* what, HINSTANCE module)
{
    const char* logPath = std::getenv("EKM_PROBE_LOG");
    if (logPath == nullptr) return;
    if (std::FILE* log = std::fopen(logPath, "a")) {
        std::fprintf(log, "%s %p\n", what, static_cast<void*>(module));
        std::fclose(log);
    }
}

bool attachRefused()
{
    const char* refuse = std::getenv("EKM_PROBE_REFUSE_ATTACH");
    return refuse != nullptr && std::strcmp(refuse, "1") == 0;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        logCall("attach", module);
        return attachRefused() ? FALSE : TRUE;
    }
    if (reason == DLL_PROCESS_DETACH) logCall("detach", module);
    return TRUE;
}
