/*
 * Supplies the fixed text that what() reports for a refused login.
 */
#include "api/KestromAuthenticationException.h"

const char* KestromAuthenticationException::what() const noexcept
{
    return "Failed to Log in with Kestrom, check your credentials";
}
