/*
 * Both printing forms run one snprintf over the GUID's eleven fields and differ only in the case
 * of the hex digits. Parsing runs sscanf with the same field widths and accepts the text only when
 * all eleven fields were assigned.
 */
#include "utils/GuidText.h"

#include <cstdio>
#include <stdexcept>

namespace {

// format takes the eleven fields of the record in order: Data1, Data2, Data3, then Data4 byte by byte.
std::string formatFields(const char* format, const GUID& guid)
{
    // 38 characters of the braced form plus the terminating NUL.
    char text[39];
    std::snprintf(text, sizeof(text), format, guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

}  // namespace

std::string GuidToString(const GUID& guid)
{
    return formatFields("{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid);
}

GUID StringToGuid(const std::string& text)
{
    GUID guid{};
    const int fields = std::sscanf(text.c_str(), "{%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx}", &guid.Data1,
                                   &guid.Data2, &guid.Data3, &guid.Data4[0], &guid.Data4[1], &guid.Data4[2],
                                   &guid.Data4[3], &guid.Data4[4], &guid.Data4[5], &guid.Data4[6], &guid.Data4[7]);
    // sscanf returns how many fields it assigned, so a wrong separator or a missing field ends the
    // count below 11. The closing brace comes after the last conversion and is never compared.
    if (fields != 11) throw std::runtime_error("Failed parsing GUID");
    return guid;
}

std::string FormatGuid(const GUID& guid)
{
    return formatFields("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid);
}
