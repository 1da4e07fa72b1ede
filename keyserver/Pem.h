#pragma once

// PEM text of an RSA public key as the key server publishes it: the X.509 SubjectPublicKeyInfo
// in DER, Base64 in lines of 64 characters between "-----BEGIN PUBLIC KEY-----" and
// "-----END PUBLIC KEY-----", every line ending in "\n".

#include <cryptopp/rsa.h>

#include <string>

std::string publicKeyPem(const CryptoPP::RSA::PublicKey& key);
