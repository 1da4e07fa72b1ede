// RSA public keys made at test time, in both PEM forms the module reads. Keys are generated once per
// size and process, because generating them is the slow part of the tests that use them.
#pragma once

#include <string>

#include <cryptopp/integer.h>

struct TestRsaKey {
    std::string subjectPublicKeyInfoPem;  // "PUBLIC KEY"
    std::string pkcs1Pem;                 // "RSA PUBLIC KEY"
    CryptoPP::Integer modulus;
    CryptoPP::Integer exponent;
};

// A key of bits bits with the public exponent 65537.
const TestRsaKey& testRsaKey(unsigned int bits);

// Wraps DER bytes as a PEM object with the given label, 64 Base64 characters per line.
std::string pemObject(const std::string& label, const std::string& der);
