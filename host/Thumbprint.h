// A key's thumbprint as the host shows and accepts it: its 16 bytes in buffer order as 32 hex
// digits, and the 32-bit key id the database server derives from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using Thumbprint = std::array<unsigned char, 16>;

// Two upper-case hex digits per byte, first byte first.
std::string hexText(const unsigned char* bytes, size_t count);

// thumbprintText({0x0d, 0x16, ...}) -> "0D16...".
std::string thumbprintText(const Thumbprint& thumbprint);
// Exactly 32 hex digits of either case; nothing for any other text.
std::optional<Thumbprint> parseThumbprint(const std::string& text);
// The first four bytes read as a little-endian number.
uint32_t keyIdOf(const Thumbprint& thumbprint);
