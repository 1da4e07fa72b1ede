#include "FailureInjection.h"

#include <string>

#include "platform_test_controls.h"

namespace {
struct ArmedFailure {
    std::string functionName;  // empty: nothing armed
    uint32_t callsToSkip = 0;
};

// Per thread, so tests running the same code on other threads are not hit by the failure.
thread_local ArmedFailure armed;
}  // namespace

void PlatformFailNextCall(const char* functionName, uint32_t skipCalls)
{
    armed.functionName = functionName != nullptr ? functionName : "";
    armed.callsToSkip = skipCalls;
}

bool shouldFailCall(const char* functionName)
{
    if (armed.functionName.empty() || armed.functionName != functionName) return false;
    if (armed.callsToSkip > 0) {
        --armed.callsToSkip;
        return false;
    }
    armed.functionName.clear();
    return true;
}
