/*
 * Converts thumbprints between raw bytes and upper-case hex text and derives a 32-bit key id from
 * them. parseThumbprint accepts exactly the text thumbprintText produces, and the same digits in
 * lower case.
 */
#include "Thumbprint.h"

#include <cctype>
#include <cstdio>

std::string hexText(const unsigned char* bytes, size_t count)
{
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        char digits[3];
        // "%02X" pads to two digits, so 0x0d gives "0D". The buffer holds those two digits plus
        // the terminator.
        std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

std::string thumbprintText(const Thumbprint& thumbprint) { return hexText(thumbprint.data(), thumbprint.size()); }

std::optional<Thumbprint> parseThumbprint(const std::string& text)
{
    Thumbprint thumbprint{};
    if (text.size() != 2 * thumbprint.size()) return std::nullopt;
    for (unsigned char digit : text) {
        // Every character is checked before any conversion. Without this, a pair like "0g" would
        // be parsed by std::stoi as 0 with no error.
        if (!std::isxdigit(digit)) return std::nullopt;
    }
    for (size_t i = 0; i < thumbprint.size(); ++i) {
        thumbprint[i] = static_cast<unsigned char>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    return thumbprint;
}

uint32_t keyIdOf(const Thumbprint& thumbprint)
{
    // Bytes {0x0d, 0x16, 0x2a, 0x01} give 0x012A160D.
    return static_cast<uint32_t>(thumbprint[0]) | static_cast<uint32_t>(thumbprint[1]) << 8 |
           static_cast<uint32_t>(thumbprint[2]) << 16 | static_cast<uint32_t>(thumbprint[3]) << 24;
}
