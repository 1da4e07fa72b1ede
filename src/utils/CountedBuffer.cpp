#include "utils/CountedBuffer.h"

#include <cstring>

std::u16string toWString(const EkmCountedBuffer& buffer)
{
    std::u16string text(buffer.size / sizeof(char16_t), u'\0');
    // The host's bytes need not be aligned for char16_t, so they are copied, not read in place.
    if (!text.empty()) std::memcpy(&text[0], buffer.data, text.size() * sizeof(char16_t));
    return text;
}

std::string toString(const EkmCountedBuffer& buffer)
{
    if (buffer.size == 0) return {};
    return std::string(static_cast<const char*>(buffer.data), buffer.size);
}
