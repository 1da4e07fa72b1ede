// The one WinHTTP call the module makes. On Linux the HTTP library's native handle is not a WinHTTP
// handle; option 47 without a buffer (present no client certificate) is accepted and does nothing,
// because OpenSSL presents no client certificate unless it is given one.
#pragma once

#include "win32/types.h"

#define WINHTTP_OPTION_CLIENT_CERT_CONTEXT 47u
#define WINHTTP_NO_CLIENT_CERT_CONTEXT nullptr

PLATFORM_API BOOL WinHttpSetOption(void* handle, DWORD option, LPVOID buffer, DWORD bufferLength);
