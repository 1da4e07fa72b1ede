#pragma once

// The ciphertext text that encryption answers and decryption takes: ASCII that names the key
// version it was made with, "kestrom:v<version>:<standard Base64 of the RSA-OAEP bytes>".

#include "RsaKeyPair.h"

#include <string>

struct VersionedCiphertext {
    int version = 0;
    Bytes bytes;
};

// formatCiphertext({2, bytes}) -> "kestrom:v2:<Base64>".
std::string formatCiphertext(const VersionedCiphertext& ciphertext);

// The inverse of formatCiphertext. Throws ApiError 400 for any other text: another prefix, a
// version that is not a positive decimal number, or Base64 that is not strictly well formed.
VersionedCiphertext parseCiphertext(const std::string& text);
