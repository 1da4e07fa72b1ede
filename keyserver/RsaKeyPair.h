#pragma once

// RsaKeyPair: the RSA-2048 key pair of one key version, with RSA-OAEP (SHA-256) encryption and
// decryption. Immutable once generated, so one pair may serve several threads at once.

#include <cryptopp/rsa.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

class RsaKeyPair {
public:
    // The largest plaintext that RSA-2048 with OAEP over SHA-256 takes: 256 - 2 * 32 - 2 bytes.
    static constexpr std::size_t maxPlaintextBytes = 190;

    // A fresh pair with public exponent 65537. Takes some tens of milliseconds.
    static RsaKeyPair generate();

    // The public key as PEM text (see Pem.h).
    const std::string& publicKeyPem() const { return publicKeyPem_; }

    // REQUIRES: plaintext.size() <= maxPlaintextBytes.
    Bytes encrypt(const Bytes& plaintext) const;

    // The plaintext, or nothing when the bytes are no ciphertext of this pair.
    std::optional<Bytes> decrypt(const Bytes& ciphertext) const;

private:
    explicit RsaKeyPair(CryptoPP::RSA::PrivateKey privateKey);

    CryptoPP::RSA::PrivateKey privateKey_;
    CryptoPP::RSA::PublicKey publicKey_;
    std::string publicKeyPem_;
};
