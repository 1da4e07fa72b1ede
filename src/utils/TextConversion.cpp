#include "utils/TextConversion.h"

#include <stdexcept>

#include <cpprest/asyncrt_utils.h>

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// cpprestsdk's encoder refuses a lone high surrogate but writes a lone low one as if it were a
// character, which is no UTF-8.
bool hasLoneSurrogate(const std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            ++i;
        } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string toUtf8(const std::u16string& text)
{
    if (hasLoneSurrogate(text)) throw std::range_error("UTF-16 string has a lone surrogate");
    return utility::conversions::utf16_to_utf8(text);
}

std::u16string toUtf16(const std::string& text)
{
    std::u16string converted = utility::conversions::utf8_to_utf16(text);
    // cpprestsdk's decoder lets some malformed UTF-8 through (a bad continuation byte inside a three-
    // or four-byte sequence, overlong forms, encoded surrogates), turning it into other characters or
    // lone surrogates. Valid UTF-8 is exactly what comes back unchanged from well-formed UTF-16.
    if (hasLoneSurrogate(converted) || utility::conversions::utf16_to_utf8(converted) != text) {
        throw std::range_error("UTF-8 string is not valid");
    }
    return converted;
}
