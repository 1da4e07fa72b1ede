/*
 * Checks that WinHttpSetOption succeeds only for the client-certificate option paired with
 * WINHTTP_NO_CLIENT_CERT_CONTEXT and a zero length, and that each other combination shown fails
 * with ERROR_INVALID_PARAMETER.
 */
#include <gtest/gtest.h>

#include "win32/errors.h"
#include "win32/winhttp.h"

namespace {
TEST(WinHttpSetOptionTest, AcceptsOnlyTheRequestForNoClientCertificate)
{
    int certificate = 0;
    EXPECT_EQ(WinHttpSetOption(nullptr, WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0), TRUE);

    struct Refused {
        DWORD option;
        void* buffer;
        DWORD length;
    };
    for (const Refused& call : {Refused{WINHTTP_OPTION_CLIENT_CERT_CONTEXT, &certificate, sizeof(certificate)},
                                Refused{WINHTTP_OPTION_CLIENT_CERT_CONTEXT, nullptr, 4},
                                Refused{31, nullptr, 0}}) {
        // Clearing the last error first proves that each refusal sets ERROR_INVALID_PARAMETER
        // itself rather than leaving an earlier value behind.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WinHttpSetOption(nullptr, call.option, call.buffer, call.length), FALSE) << call.option;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}
}  // namespace
