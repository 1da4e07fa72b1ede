// The host's output buffers: a result that does not fit, or a buffer without data, gets its needed size
// and result 2 with nothing written; a call with that size then succeeds. Encryption and decryption
// ask the server on every call; the key information and the export blob come from the key cache.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <functional>

#include "ExportsFixture.h"

namespace {

// The modulus of a PEM public key, unsigned big-endian.
std::vector<unsigned char> modulusOf(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    BIGNUM* modulus = nullptr;
    std::vector<unsigned char> bytes;
    if (key != nullptr && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1) {
        bytes.resize(BN_num_bytes(modulus));
        BN_bn2bin(modulus, bytes.data());
    }
    BN_free(modulus);
    EVP_PKEY_free(key);
    return bytes;
}

uint32_t uint32At(const std::vector<unsigned char>& bytes, size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

class OutputBufferTest : public ExportsTest {
protected:
    void SetUp() override { key = startWithCachedKey(session, u"buffers"); }

    // One call of encrypt or decrypt into an output of the given capacity (null data when withData is
    // false) inside a buffer one byte larger, filled with 0xAB. Returns the result; output and buffer
    // show what the call left.
    EkmResult dataCall(decltype(&SqlCryptEncrypt) function, std::vector<unsigned char> input, uint32_t capacity,
                       bool withData, EkmCountedBuffer& output, std::vector<unsigned char>& buffer)
    {
        Thumbprint thumbprint = key;
        EkmCountedBuffer keyId = bufferOf(thumbprint);
        EkmCountedBuffer in = bufferOf(input);
        buffer.assign(capacity + 1, 0xAB);
        output = {capacity, withData ? buffer.data() : nullptr};
        return function(session.handle(), &keyId, 0, nullptr, 0, &in, &output);
    }

    // Negotiates as the host does: asks with no data for the size, is refused one byte short, then gets
    // the result with exactly the size asked for. Returns the result.
    std::vector<unsigned char> negotiate(decltype(&SqlCryptEncrypt) function, const std::vector<unsigned char>& input,
                                         uint16_t successEvent)
    {
        EkmCountedBuffer output{};
        std::vector<unsigned char> buffer;
        EXPECT_EQ(EkmResult::BufferTooSmall, dataCall(function, input, 0, false, output, buffer));
        const uint32_t needed = output.size;
        EXPECT_LT(0u, needed);
        // A buffer without data whose size already is the needed size is still a size query.
        EXPECT_EQ(EkmResult::BufferTooSmall, dataCall(function, input, needed, false, output, buffer));
        EXPECT_EQ(needed, output.size);

        EXPECT_EQ(EkmResult::BufferTooSmall, dataCall(function, input, needed - 1, true, output, buffer));
        EXPECT_EQ(needed, output.size);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0xAB; }))
            << "nothing is written into a buffer that is too small";
        EXPECT_TRUE(recorder->events().empty());

        EXPECT_EQ(EkmResult::Success, dataCall(function, input, needed, true, output, buffer));
        EXPECT_EQ(needed, output.size);
        EXPECT_EQ(0xAB, buffer[needed]) << "nothing beyond the capacity";
        EXPECT_EQ((std::vector<uint16_t>{successEvent}), recorder->ids());
        EXPECT_EQ(4u, moduleRequests().size()) << "each call asks the server";
        clearRequests();
        recorder->clear();
        buffer.resize(needed);
        return buffer;
    }

    SessionRecord session;
    Thumbprint key{};
};

TEST_F(OutputBufferTest, EncryptAndDecryptNegotiateTheirOutput)
{
    const std::vector<unsigned char> plaintext = bytesOf("negotiated plaintext");
    const std::vector<unsigned char> ciphertext = negotiate(ekm.encrypt, plaintext, 1013);
    EXPECT_EQ("kestrom:v1:", std::string(ciphertext.begin(), ciphertext.begin() + 11));
    EXPECT_EQ(plaintext, negotiate(ekm.decrypt, ciphertext, 1014));
}

TEST_F(OutputBufferTest, ARefusalIsNotTakenForABufferTooSmall)
{
    // The server refuses more than 190 bytes under RSA-2048: a size query answers 1 and keeps its size.
    EkmCountedBuffer output{};
    std::vector<unsigned char> buffer;
    EXPECT_EQ(EkmResult::Failure, dataCall(ekm.encrypt, std::vector<unsigned char>(191, 'x'), 7, false, output, buffer));
    EXPECT_EQ(7u, output.size);
    EXPECT_EQ(EkmResult::Failure, dataCall(ekm.decrypt, bytesOf("kestrom:v1:bm90IGEgY2lwaGVydGV4dA=="), 7, false,
                                           output, buffer));
    EXPECT_EQ(7u, output.size);
    EXPECT_TRUE(recorder->withId(1013).empty());
    EXPECT_TRUE(recorder->withId(1014).empty());
}

TEST_F(OutputBufferTest, ExportKeyNegotiatesTheBlobWithoutAskingTheServerAgain)
{
    Thumbprint thumbprint = key;
    EkmCountedBuffer keyId = bufferOf(thumbprint);
    std::vector<unsigned char> blob(300, 0xAB);

    EkmCountedBuffer output{0, nullptr};
    ASSERT_EQ(EkmResult::BufferTooSmall, ekm.exportKey(session.handle(), &keyId, 0, 1, &output));
    EXPECT_EQ(283u, output.size);
    output = {282, blob.data()};
    ASSERT_EQ(EkmResult::BufferTooSmall, ekm.exportKey(session.handle(), &keyId, 0, 1, &output));
    EXPECT_EQ(283u, output.size);
    EXPECT_TRUE(std::all_of(blob.begin(), blob.end(), [](unsigned char b) { return b == 0xAB; }));
    EXPECT_TRUE(recorder->events().empty());

    ASSERT_EQ(EkmResult::Success, ekm.exportKey(session.handle(), &keyId, 0, 1, &output));
    EXPECT_EQ(283u, output.size);
    EXPECT_EQ((std::vector<uint16_t>{1012}), recorder->ids());
    EXPECT_TRUE(moduleRequests().empty()) << "the key cache knows the key";

    // The CNG RSA public blob: "RSA1", 2048 bits, a 3-byte exponent, a 256-byte modulus, two zero sizes.
    EXPECT_EQ(std::string("RSA1"), std::string(blob.begin(), blob.begin() + 4));
    EXPECT_EQ(2048u, uint32At(blob, 4));
    EXPECT_EQ(3u, uint32At(blob, 8));
    EXPECT_EQ(256u, uint32At(blob, 12));
    EXPECT_EQ(0u, uint32At(blob, 16));
    EXPECT_EQ(0u, uint32At(blob, 20));
    EXPECT_EQ((std::vector<unsigned char>{1, 0, 1}), std::vector<unsigned char>(blob.begin() + 24, blob.begin() + 27));
    EXPECT_EQ(modulusOf(admin.publicKeys("buffers").at(1)),
              std::vector<unsigned char>(blob.begin() + 27, blob.begin() + 283));
    EXPECT_EQ(0xAB, blob[283]);
}

// The three key information exports fill EkmKeyInfo by one rule: each of its two buffers that is
// missing or too small gets its own needed size, and only when both fit is anything else written.
TEST_F(OutputBufferTest, KeyInformationAsksForEachBufferItsOwnSize)
{
    const uint32_t nameSize = 14;  // "buffers"
    const std::pair<const char*, std::function<EkmResult(EkmKeyInfo*)>> lookups[] = {
        {"by name",
         [this](EkmKeyInfo* info) {
             std::u16string name = u"buffers";
             EkmCountedBuffer keyName = nameBuffer(name);
             return ekm.keyInfoByName(session.handle(), &keyName, info);
         }},
        {"by key id", [this](EkmKeyInfo* info) { return ekm.keyInfoByKeyId(session.handle(), keyIdOf(key), info); }},
        {"by thumbprint",
         [this](EkmKeyInfo* info) {
             Thumbprint thumbprint = key;
             EkmCountedBuffer keyId = bufferOf(thumbprint);
             return ekm.keyInfoByThumb(session.handle(), &keyId, info);
         }},
    };
    struct Shape {
        const char* what;
        uint32_t nameCapacity;
        bool nameData;
        uint32_t keyIdCapacity;
        bool keyIdData;
        EkmResult expected;
        uint32_t nameSizeAfter;
        uint32_t keyIdSizeAfter;
    };
    const Shape shapes[] = {
        {"name one byte short", nameSize - 1, true, 16, true, EkmResult::BufferTooSmall, nameSize, 16},
        {"both missing", 0, false, 0, false, EkmResult::BufferTooSmall, nameSize, 16},
        {"key id too small", 64, true, 15, true, EkmResult::BufferTooSmall, 64, 16},
        {"key id without data", 64, true, 16, false, EkmResult::BufferTooSmall, 64, 16},
        {"both exactly large enough", nameSize, true, 16, true, EkmResult::Success, nameSize, 16},
    };
    for (const auto& [lookup, call] : lookups) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(lookup) + ", " + shape.what);
            std::vector<char16_t> name(40, u'#');
            Thumbprint thumbprint;
            thumbprint.fill(0xAB);
            EkmKeyInfo info{{shape.nameCapacity, shape.nameData ? name.data() : nullptr},
                            {shape.keyIdCapacity, shape.keyIdData ? thumbprint.data() : nullptr},
                            -1,
                            -1};
            ASSERT_EQ(shape.expected, call(&info));
            EXPECT_EQ(shape.nameSizeAfter, info.name.size);
            EXPECT_EQ(shape.keyIdSizeAfter, info.keyId.size);
            if (shape.expected == EkmResult::Success) {
                EXPECT_EQ(u"buffers", std::u16string(name.data(), nameSize / 2));
                EXPECT_EQ(u'#', name[nameSize / 2]);
                EXPECT_EQ(key, thumbprint);
                EXPECT_EQ(1, info.keyClass);
                EXPECT_EQ(0, info.keyFlags);
            } else {
                EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char16_t c) { return c == u'#'; }));
                EXPECT_TRUE(std::all_of(thumbprint.begin(), thumbprint.end(), [](unsigned char b) { return b == 0xAB; }));
                EXPECT_EQ(-1, info.keyClass);
                EXPECT_EQ(-1, info.keyFlags);
            }
        }
    }
    EXPECT_TRUE(recorder->events().empty());
}

}  // namespace
