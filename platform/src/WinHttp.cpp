#include "win32/winhttp.h"

#include "win32/errors.h"

// The HTTP library's native handle on Linux is an OpenSSL-backed socket, not a WinHTTP request.
// Refusing a client certificate is already its default, so the one call the module makes is a
// no-op that succeeds; anything else would pretend to configure something and is refused.
BOOL WinHttpSetOption(void* /*handle*/, DWORD option, LPVOID buffer, DWORD bufferLength)
{
    if (option == WINHTTP_OPTION_CLIENT_CERT_CONTEXT && buffer == WINHTTP_NO_CLIENT_CERT_CONTEXT &&
        bufferLength == 0) {
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
