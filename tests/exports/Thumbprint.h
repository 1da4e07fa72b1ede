// How the host names a key, computed here independently of the module: the thumbprint is the MD5
// digest of the public key text exactly as the key server returns it, the key id its first four
// bytes read little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using Thumbprint = std::array<unsigned char, 16>;

Thumbprint thumbprintOf(const std::string& publicKeyPem);
uint32_t keyIdOf(const Thumbprint& thumbprint);
// The text key_cache.json holds for a thumbprint: a braced, lower-case GUID over the digest bytes.
std::string guidTextOf(const Thumbprint& thumbprint);
std::string hexOf(const Thumbprint& thumbprint);
