/*
 * Maps an export's numeric result to a name for printing; a code without a name still shows its
 * number, e.g. 7 prints "Unknown (7)".
 */
#include "ResultNames.h"

namespace {

const char* resultName(int32_t code)
{
    switch (code) {
    case 0: return "Success";
    case 1: return "Failure";
    case 2: return "BufferTooSmall";
    case 3: return "NotSupported";
    case 4: return "NotFound";
    case 5: return "AuthenticationFailure";
    case 6: return "InvalidArgument";
    case 2051: return "AuthenticationFailureError";
    default: return "Unknown";
    }
}

}  // namespace

std::string describeResult(EkmResult result)
{
    const auto code = static_cast<int32_t>(result);
    return std::string(resultName(code)) + " (" + std::to_string(code) + ")";
}
