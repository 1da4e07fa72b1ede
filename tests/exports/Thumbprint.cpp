#include "Thumbprint.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

Thumbprint thumbprintOf(const std::string& publicKeyPem)
{
    Thumbprint digest{};
    unsigned int length = 0;
    if (EVP_Digest(publicKeyPem.data(), publicKeyPem.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("MD5 is not available");
    }
    return digest;
}

uint32_t keyIdOf(const Thumbprint& thumbprint)
{
    return static_cast<uint32_t>(thumbprint[0]) | static_cast<uint32_t>(thumbprint[1]) << 8 |
           static_cast<uint32_t>(thumbprint[2]) << 16 | static_cast<uint32_t>(thumbprint[3]) << 24;
}

std::string guidTextOf(const Thumbprint& t)
{
    char text[39];
    std::snprintf(text, sizeof(text), "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}", t[3], t[2],
                  t[1], t[0], t[5], t[4], t[7], t[6], t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15]);
    return text;
}

std::string hexOf(const Thumbprint& thumbprint)
{
    std::string text;
    char digits[3];
    for (unsigned char byte : thumbprint) {
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        text += digits;
    }
    return text;
}
