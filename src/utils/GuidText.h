// Text forms of a GUID, which also holds a 16-byte key thumbprint with the digest bytes unchanged.
#pragma once

#include <string>

#include "win32/types.h"

// "{33221100-5544-7766-8899-aabbccddeeff}": 38 characters, lower-case digits.
std::string GuidToString(const GUID& guid);
// Reads the braced form (either case). Throws std::runtime_error("Failed parsing GUID") when any of
// the eleven fields or a separator before them does not match; what follows the last field is not
// examined.
GUID StringToGuid(const std::string& text);
// "{33221100-5544-7766-8899-AABBCCDDEEFF}": the braced form with upper-case digits.
std::string FormatGuid(const GUID& guid);
