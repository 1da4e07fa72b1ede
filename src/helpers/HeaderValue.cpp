/*
 * Searches the value for a three-character set built with an explicit length, so the set keeps its
 * NUL.
 */
#include "helpers/HeaderValue.h"

bool fitsInHeader(const std::u16string& value)
{
    return value.find_first_of(std::u16string(u"\r\n\0", 3)) == std::u16string::npos;
}
