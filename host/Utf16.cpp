/*
 * Copies text between raw UTF-16 buffers, std::u16string and UTF-8, using the C++ REST SDK
 * conversions.
 */
#include "Utf16.h"

#include <cstring>

#include <cpprest/asyncrt_utils.h>

std::string utf16BytesToUtf8(const void* data, size_t bytes)
{
    // An odd byte count drops the last byte, so 5 bytes give 2 code units.
    std::u16string text(bytes / sizeof(char16_t), u'\0');
    if (!text.empty()) std::memcpy(&text[0], data, text.size() * sizeof(char16_t));
    return utility::conversions::utf16_to_utf8(text);
}

std::u16string toUtf16(const std::string& text) { return utility::conversions::utf8_to_utf16(text); }

EkmCountedBuffer countedText(std::u16string& text)
{
    return {static_cast<uint32_t>(text.size() * sizeof(char16_t)), text.empty() ? nullptr : &text[0]};
}
