/*
 * Wraps a Crypto++ RSA private key and derives the public key and its PEM text once, at
 * construction. RSA-OAEP with SHA-256 runs through an encryptor or decryptor object built fresh
 * for each call. generate is the only public way to make a new pair. encrypt throws on oversized
 * input, while decrypt reports every failure as an empty optional.
 */
#include "RsaKeyPair.h"

#include "Pem.h"

#include <cryptopp/oaep.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <stdexcept>
#include <utility>

namespace {

using OaepEncryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA256>>::Encryptor;
using OaepDecryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA256>>::Decryptor;

constexpr unsigned int modulusBits = 2048;
constexpr long publicExponent = 65537;

} // namespace

// Member order matters: publicKey_ is built from privateKey_ and the PEM text from publicKey_, so
// they must stay declared in that order.
RsaKeyPair::RsaKeyPair(CryptoPP::RSA::PrivateKey privateKey)
    : privateKey_(std::move(privateKey)), publicKey_(privateKey_), publicKeyPem_(::publicKeyPem(publicKey_))
{
}

RsaKeyPair RsaKeyPair::generate()
{
    // A generator per call: AutoSeededRandomPool is not safe to share between threads.
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::RSA::PrivateKey privateKey;
    privateKey.Initialize(random, modulusBits, CryptoPP::Integer(publicExponent));
    return RsaKeyPair(std::move(privateKey));
}

Bytes RsaKeyPair::encrypt(const Bytes& plaintext) const
{
    OaepEncryptor encryptor(publicKey_);
    // The limit is enforced at run time: 190 bytes encrypt, and 191 throw length_error before any
    // padding is done.
    if (plaintext.size() > encryptor.FixedMaxPlaintextLength()) {
        throw std::length_error("plaintext exceeds the RSA-OAEP limit");
    }
    CryptoPP::AutoSeededRandomPool random;
    Bytes ciphertext(encryptor.FixedCiphertextLength());
    // An empty vector may have no storage at all; the padding still wants a valid pointer.
    const unsigned char nothing = 0;
    const unsigned char* data = plaintext.empty() ? &nothing : plaintext.data();
    encryptor.Encrypt(random, data, plaintext.size(), ciphertext.data());
    return ciphertext;
}

std::optional<Bytes> RsaKeyPair::decrypt(const Bytes& ciphertext) const
{
    OaepDecryptor decryptor(privateKey_);
    // A wrong length is rejected before any decryption is tried; for this 2048-bit key, only
    // 256-byte inputs go on.
    if (ciphertext.size() != decryptor.FixedCiphertextLength()) {
        return std::nullopt;
    }
    CryptoPP::AutoSeededRandomPool random;
    Bytes plaintext(decryptor.FixedMaxPlaintextLength());
    try {
        const CryptoPP::DecodingResult result =
            decryptor.Decrypt(random, ciphertext.data(), ciphertext.size(), plaintext.data());
        if (!result.isValidCoding) {
            return std::nullopt;
        }
        plaintext.resize(result.messageLength);
        return plaintext;
    } catch (const CryptoPP::Exception&) {
        // A value at or above the modulus, for one.
        return std::nullopt;
    }
}
