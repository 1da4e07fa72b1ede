// Text from outside the module (the configured namespace, a login's token) that goes into a request
// header as it is. cpprestsdk writes a header value's characters unchanged, so a CR or LF would end
// the header line and start lines of the text's own choosing, and a NUL cuts the value short.
#pragma once

#include <string>

// True when the text holds no CR, LF or NUL.
bool fitsInHeader(const std::u16string& value);
