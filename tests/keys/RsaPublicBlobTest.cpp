/*
 * Tests convertPemToRsaPublicBlob, which turns a PEM RSA public key into a blob of a 24-byte
 * header, a 3-byte exponent and the big-endian modulus. copyBlob checks that the returned size
 * equals the size written and that no byte past it changed. thrownMessage checks that a failing
 * call leaves the output record alone. With copying turned off, the call only returns the size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "EkmInterface.h"
#include "RsaPublicBlob.h"
#include "TestRsaKeys.h"

namespace {

// The integer's minimal big-endian bytes, for comparison with the blob's modulus.
std::vector<uint8_t> bigEndian(const CryptoPP::Integer& value)
{
    std::vector<uint8_t> bytes(value.ByteCount());
    value.Encode(bytes.data(), bytes.size());
    return bytes;
}

// The blob written into a buffer with room to spare, which must stay untouched.
std::vector<uint8_t> copyBlob(const std::string& pem, uint32_t& writtenSize)
{
    // 0xCC marks the bytes the conversion must not write.
    std::vector<uint8_t> buffer(1024, 0xCC);
    EkmCountedBuffer out{static_cast<uint32_t>(buffer.size()), buffer.data()};
    int size = convertPemToRsaPublicBlob(pem, true, &out);
    writtenSize = out.size;
    EXPECT_EQ(static_cast<uint32_t>(size), out.size);
    for (size_t i = out.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xCC) << "byte " << i << " written";
    buffer.resize(out.size);
    return buffer;
}

std::string thrownMessage(const std::string& pem)
{
    // The size 77 and the first byte are checked after the throw to show the failing call wrote
    // nothing.
    uint8_t untouched[4] = {1, 2, 3, 4};
    EkmCountedBuffer out{77, untouched};
    try {
        convertPemToRsaPublicBlob(pem, true, &out);
    } catch (const std::exception& error) {
        EXPECT_EQ(out.size, 77u);
        EXPECT_EQ(untouched[0], 1);
        return error.what();
    }
    return "(nothing thrown)";
}

std::string ellipticCurvePublicKeyPem()
{
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::PrivateKey privateKey;
    privateKey.Initialize(rng, CryptoPP::ASN1::secp256r1());
    CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::PublicKey publicKey;
    privateKey.MakePublicKey(publicKey);
    std::string der;
    CryptoPP::StringSink sink(der);
    publicKey.DEREncode(sink);
    return pemObject("PUBLIC KEY", der);
}

// An RSA public key whose modulus is even: it decodes, but no valid key has it.
std::string evenModulusPem()
{
    // The test key's modulus plus one; a product of two odd primes is odd, so this modulus is
    // even.
    CryptoPP::RSAFunction key;
    key.Initialize(testRsaKey(2048).modulus + 1, CryptoPP::Integer(65537));
    std::string der;
    CryptoPP::StringSink sink(der);
    key.DEREncodePublicKey(sink);
    return pemObject("RSA PUBLIC KEY", der);
}

}  // namespace

TEST(RsaPublicBlobTest, KeyOf2048BitsGivesTheCngHeaderExponentAndModulus)
{
    const TestRsaKey& key = testRsaKey(2048);
    uint32_t size = 0;
    std::vector<uint8_t> blob = copyBlob(key.subjectPublicKeyInfoPem, size);

    // 283 = 24 header bytes + 3 exponent bytes + 256 modulus bytes for 2048 bits.
    ASSERT_EQ(size, 283u);
    const std::vector<uint8_t> header = {0x52, 0x53, 0x41, 0x31, 0x00, 0x08, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                         0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.begin() + 24), header);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 24, blob.begin() + 27), (std::vector<uint8_t>{0x01, 0x00, 0x01}));
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 27, blob.end()), bigEndian(key.modulus));
    // The modulus's top byte has its high bit set, so it fills all 256 bytes and the total comes
    // to 283.
    EXPECT_GE(blob[27], 0x80);
}

TEST(RsaPublicBlobTest, SizeOnlyCallNeedsNoOutputRecord)
{
    EXPECT_EQ(convertPemToRsaPublicBlob(testRsaKey(2048).subjectPublicKeyInfoPem, false, nullptr), 283);

    uint8_t untouched = 0xCC;
    EkmCountedBuffer out{1, &untouched};
    // With copying off, the PKCS#1 form gives the same size, and the record given is neither
    // resized nor written.
    EXPECT_EQ(convertPemToRsaPublicBlob(testRsaKey(2048).pkcs1Pem, false, &out), 283);
    EXPECT_EQ(out.size, 1u);
    EXPECT_EQ(untouched, 0xCC);
}

TEST(RsaPublicBlobTest, BothPemFormsGiveTheSameBlob)
{
    const TestRsaKey& key = testRsaKey(2048);
    uint32_t size = 0;
    EXPECT_EQ(copyBlob(key.subjectPublicKeyInfoPem, size), copyBlob(key.pkcs1Pem, size));
}

TEST(RsaPublicBlobTest, KeyOf3072BitsStatesItsOwnBitLength)
{
    const TestRsaKey& key = testRsaKey(3072);
    uint32_t size = 0;
    std::vector<uint8_t> blob = copyBlob(key.subjectPublicKeyInfoPem, size);

    // 411 = 24 + 3 + 384. Read little-endian, bytes 4 to 7 give 0x0C00 = 3072, and bytes 12 to 15
    // give 0x180 = 384, the modulus length.
    ASSERT_EQ(size, 411u);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 4, blob.begin() + 8), (std::vector<uint8_t>{0x00, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 12, blob.begin() + 16),
              (std::vector<uint8_t>{0x80, 0x01, 0x00, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 27, blob.end()), bigEndian(key.modulus));
}

TEST(RsaPublicBlobTest, OnlyTheFirstPemObjectCounts)
{
    const TestRsaKey& key = testRsaKey(2048);
    uint32_t size = 0;
    std::vector<uint8_t> expected = copyBlob(key.subjectPublicKeyInfoPem, size);

    // The text before the first object is skipped and the 3072-bit object after it is ignored, so
    // the blob equals the 2048-bit one.
    EXPECT_EQ(copyBlob("Key of payroll\r\n" + key.subjectPublicKeyInfoPem + testRsaKey(3072).pkcs1Pem, size), expected);
}

TEST(RsaPublicBlobTest, TextsWithoutAValidRsaPublicKeyFirstThrow)
{
    const std::string publicKey = testRsaKey(2048).subjectPublicKeyInfoPem;
    const std::string certificate = pemObject("CERTIFICATE", "not really a certificate");
    const std::string brokenFooter = publicKey.substr(0, publicKey.find("-----END")) + "-----END PUBLIC KE\n";
    struct Case {
        const char* what;
        std::string pem;
        std::string message;
    };
    // Each case throws and leaves the record alone; the message names the failing stage, from
    // finding the boundaries through decoding the body to validating the key.
    const std::vector<Case> cases = {
        {"empty text", "", "PEM_Load: not a RSA public key"},
        {"certificate first", certificate + publicKey, "PEM_Load: not a RSA public key"},
        {"no begin boundary", "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA\n",
         "PEM_NextObject: could not locate boundary header"},
        {"unfinished begin boundary", "-----BEGIN PUBLIC KEY\nMIIB\n-----END PUBLIC KEY-----\n",
         "PEM_NextObject: could not locate boundary header"},
        {"broken footer", brokenFooter, "PEM_NextObject: could not locate boundary footer"},
        {"body that is no key", pemObject("PUBLIC KEY", "\x30\x03\x02\x01\x05"), "BER decode error"},
        {"key of another algorithm", ellipticCurvePublicKeyPem(), "BER decode error"},
        {"invalid key", evenModulusPem(), "PEM_LoadPublicKey: key validation failed"},
    };
    for (const Case& c : cases) EXPECT_EQ(thrownMessage(c.pem), c.message) << c.what;
}
