#include "utils/TextConversion.h"

#include <cpprest/asyncrt_utils.h>

std::string toUtf8(const std::u16string& text) { return utility::conversions::utf16_to_utf8(text); }

std::u16string toUtf16(const std::string& text) { return utility::conversions::utf8_to_utf16(text); }
