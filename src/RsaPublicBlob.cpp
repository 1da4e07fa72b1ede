/*
 * Turns a PEM RSA public key into the CNG public-key blob. firstPemObject cuts out the first
 * object's label and Base64 body. loadRsaPublicKey decodes that body by its label and validates
 * the key. buildBlob then lays out the header and the exponent and modulus bytes. Every failure
 * throws before out is written.
 */
#include "RsaPublicBlob.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/cryptlib.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

namespace {

const std::string kBoundaryDashes = "-----";
const std::string kBeginMarker = "-----BEGIN ";
const std::string kEndMarker = "-----END ";
const std::string kSubjectPublicKeyInfoLabel = "PUBLIC KEY";
const std::string kPkcs1PublicKeyLabel = "RSA PUBLIC KEY";

constexpr uint32_t kRsaPublicMagic = 0x31415352;  // "RSA1"
constexpr size_t kHeaderSize = 24;

struct PemObject {
    std::string label;
    std::string body;  // the Base64 text between the boundaries
};

[[noreturn]] void failNotRsaPublicKey()
{
    throw CryptoPP::InvalidDataFormat("PEM_Load: not a RSA public key");
}

// The first object of the text: the first complete begin boundary and the end boundary of the
// same label after it. Whatever stands before or after it is ignored.
PemObject firstPemObject(const std::string& pem)
{
    // Empty text is reported like a text holding the wrong kind of key.
    if (pem.empty()) failNotRsaPublicKey();
    size_t begin = pem.find(kBeginMarker);
    // Without a begin marker, labelStart and labelEnd both stay npos, so the single check below
    // covers both cases.
    size_t labelStart = begin == std::string::npos ? begin : begin + kBeginMarker.size();
    size_t labelEnd = begin == std::string::npos ? begin : pem.find(kBoundaryDashes, labelStart);
    // A line break before the closing dashes means the begin boundary is incomplete, e.g.
    // "-----BEGIN PUBLIC KEY" followed by a newline.
    if (labelEnd == std::string::npos || pem.find_first_of("\r\n", labelStart) < labelEnd)
        throw CryptoPP::InvalidDataFormat("PEM_NextObject: could not locate boundary header");

    PemObject object;
    object.label = pem.substr(labelStart, labelEnd - labelStart);
    size_t bodyStart = labelEnd + kBoundaryDashes.size();
    // The footer must repeat the label, e.g. "-----END PUBLIC KEY-----". An end boundary with
    // another label is not accepted.
    size_t footer = pem.find(kEndMarker + object.label + kBoundaryDashes, bodyStart);
    if (footer == std::string::npos)
        throw CryptoPP::InvalidDataFormat("PEM_NextObject: could not locate boundary footer");
    object.body = pem.substr(bodyStart, footer - bodyStart);
    return object;
}

std::string decodeBase64(const std::string& text)
{
    std::string der;
    // The source pumps all input at once and takes ownership of the decoder chain, as Crypto++
    // attachments do.
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    return der;
}

CryptoPP::RSAFunction loadRsaPublicKey(const std::string& pem)
{
    PemObject object = firstPemObject(pem);
    if (object.label != kSubjectPublicKeyInfoLabel && object.label != kPkcs1PublicKeyLabel) failNotRsaPublicKey();

    CryptoPP::RSAFunction key;
    CryptoPP::StringSource der(decodeBase64(object.body), true);
    // SubjectPublicKeyInfo wraps the key in an algorithm identifier, which BERDecode reads. The
    // PKCS #1 form is the bare key, decoded over all remaining bytes with no parameters.
    if (object.label == kSubjectPublicKeyInfoLabel)
        key.BERDecode(der);
    else
        key.BERDecodePublicKey(der, false, static_cast<size_t>(der.MaxRetrievable()));

    CryptoPP::AutoSeededRandomPool rng;
    // Level 2 asks Crypto++ for its more thorough checks, which use the random pool.
    if (!key.Validate(rng, 2)) throw CryptoPP::CryptoMaterial::InvalidMaterial("PEM_LoadPublicKey: key validation failed");
    return key;
}

void putLittleEndian32(std::vector<uint8_t>& blob, size_t offset, uint32_t value)
{
    // Least significant byte first: 2048 (0x800) becomes 00 08 00 00.
    for (size_t i = 0; i < 4; ++i) blob[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> buildBlob(const CryptoPP::RSAFunction& key)
{
    const CryptoPP::Integer& modulus = key.GetModulus();
    const CryptoPP::Integer& exponent = key.GetPublicExponent();
    // ByteCount is the minimal length: 65537 needs 3 bytes, a 2048-bit modulus 256, giving 24 + 3
    // + 256 = 283.
    const size_t exponentSize = exponent.ByteCount();
    const size_t modulusSize = modulus.ByteCount();
    const size_t total = kHeaderSize + exponentSize + modulusSize;
    // The total must fit the int that convertPemToRsaPublicBlob returns.
    if (total > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw CryptoPP::InvalidDataFormat("RSA public key too large for a blob");

    // Zero-filled, so bytes 16 to 23, the two unused counts, stay zero.
    std::vector<uint8_t> blob(total, 0);
    putLittleEndian32(blob, 0, kRsaPublicMagic);
    // The modulus's own length: a reader sizes the modulus by it, so a fixed 2048 would be wrong
    // for any other key.
    putLittleEndian32(blob, 4, static_cast<uint32_t>(modulus.BitCount()));
    putLittleEndian32(blob, 8, static_cast<uint32_t>(exponentSize));
    putLittleEndian32(blob, 12, static_cast<uint32_t>(modulusSize));
    // Integer::Encode writes unsigned big-endian bytes, padded on the left to the given length.
    exponent.Encode(blob.data() + kHeaderSize, exponentSize);
    modulus.Encode(blob.data() + kHeaderSize + exponentSize, modulusSize);
    return blob;
}

}  // namespace

int convertPemToRsaPublicBlob(std::string pem, bool copyOut, EkmCountedBuffer* out)
{
    std::vector<uint8_t> blob = buildBlob(loadRsaPublicKey(pem));
    if (copyOut) {
        // out->data is not checked against the size here; the caller sizes it from an earlier call
        // without copyOut.
        out->size = static_cast<uint32_t>(blob.size());
        std::memcpy(out->data, blob.data(), blob.size());
    }
    return static_cast<int>(blob.size());
}
