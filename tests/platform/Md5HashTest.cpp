/*
 * Tests MD5 hashing through the BCrypt interface, and the per-thread failure injection of
 * PlatformFailNextCall. md5 walks the whole sequence a caller uses: open the provider, read the
 * object and hash lengths, allocate buffers on the process heap, then create, feed and finish the
 * hash. The fixture opens one provider per test. TearDown clears any failure control before
 * closing it, so an armed but unused failure cannot reach the next test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>

#include "platform_test_controls.h"
#include "win32/bcrypt.h"

namespace {
using Digest = std::array<UCHAR, 16>;

// Two lowercase hex digits per byte; the 3-char buffer holds two digits and the terminator, and 16
// bytes give 32 characters.
std::string hex(const Digest& digest)
{
    std::string text;
    char pair[3];
    for (UCHAR byte : digest) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        text += pair;
    }
    return text;
}

// The digest the way the module computes it through CNG; returns the number of the first step
// that failed (1-7), or 0. Everything obtained is released whatever happened.
int md5(const std::string& data, Digest& digest)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    PUCHAR hashObject = nullptr;
    PUCHAR output = nullptr;
    ULONG objectLength = 0, digestLength = 0, written = 0;
    int failedStep = 0;
    const HANDLE heap = GetProcessHeap();
    // The else-if chain stops at the first failing step, and each step feeds the next:
    // objectLength sizes the hash object and digestLength sizes the output buffer.
    if (!NT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
        failedStep = 1;
    } else if (!NT_SUCCESS(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                             sizeof(objectLength), &written, 0))) {
        failedStep = 2;
    } else if ((hashObject = static_cast<PUCHAR>(HeapAlloc(heap, 0, objectLength))) == nullptr) {
        failedStep = 3;
    } else if (!NT_SUCCESS(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&digestLength),
                                             sizeof(digestLength), &written, 0))) {
        failedStep = 4;
    } else if ((output = static_cast<PUCHAR>(HeapAlloc(heap, 0, digestLength))) == nullptr) {
        failedStep = 5;
    } else if (!NT_SUCCESS(BCryptCreateHash(algorithm, &hash, hashObject, objectLength, nullptr, 0, 0))) {
        failedStep = 6;
    } else if (!NT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                          static_cast<ULONG>(data.size()), 0)) ||
               !NT_SUCCESS(BCryptFinishHash(hash, output, digestLength, 0))) {
        // Feeding and finishing share step 7, so a failure in either gives the same number.
        failedStep = 7;
    } else {
        // Copies 16 bytes; on any failure the caller's digest is left as it was, which the failure
        // test checks as all zeros.
        std::copy(output, output + digest.size(), digest.begin());
    }
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (hashObject != nullptr) HeapFree(heap, 0, hashObject);
    if (output != nullptr) HeapFree(heap, 0, output);
    return failedStep;
}

class Md5HashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // Clears any failure a test armed but did not use, so the close below cannot be the call
        // that fails.
        PlatformFailNextCall(nullptr, 0);
        EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
    }

    // The digest's text; the hash is destroyed.
    static std::string finish(BCRYPT_HASH_HANDLE hash)
    {
        Digest digest{};
        // digest.size() is 16, the least that finishing accepts, as the test with a 15-byte buffer
        // shows.
        EXPECT_EQ(BCryptFinishHash(hash, digest.data(), digest.size(), 0), STATUS_SUCCESS);
        EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
        return hex(digest);
    }

    BCRYPT_ALG_HANDLE algorithm = nullptr;
};

TEST_F(Md5HashTest, DigestsOfKnownVectors)
{
    struct Vector {
        std::string input;
        const char* digest;
    };
    // Inputs with their expected digests; the 1000-byte input spans several 64-byte blocks.
    for (const Vector& vector : {Vector{"", "d41d8cd98f00b204e9800998ecf8427e"},
                                 Vector{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                                 Vector{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                                 Vector{std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"}}) {
        Digest digest{};
        ASSERT_EQ(md5(vector.input, digest), 0);
        EXPECT_EQ(hex(digest), vector.digest) << vector.input.size() << " bytes";
    }
}

TEST_F(Md5HashTest, DataFedInPiecesGivesTheSameDigest)
{
    BCRYPT_HASH_HANDLE hash = nullptr;
    ASSERT_EQ(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);  // state of its own
    UCHAR first[] = {'a'}, rest[] = {'b', 'c'};
    EXPECT_EQ(BCryptHashData(hash, first, sizeof(first), 0), STATUS_SUCCESS);
    // 'a' and then "bc" must give the same digest as "abc" in one piece.
    EXPECT_EQ(BCryptHashData(hash, rest, sizeof(rest), 0), STATUS_SUCCESS);
    EXPECT_EQ(finish(hash), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5HashTest, HashObjectBufferNeedNotBeAligned)
{
    ULONG objectLength = 0, written = 0;
    ASSERT_EQ(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                sizeof(objectLength), &written, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(written, sizeof(ULONG));
    std::string storage(objectLength + 1, '\0');
    // Starting one byte into the storage moves the buffer off the allocation's alignment; the
    // extra byte keeps objectLength bytes available.
    auto* unaligned = reinterpret_cast<PUCHAR>(storage.data() + 1);
    BCRYPT_HASH_HANDLE hash = nullptr;
    ASSERT_EQ(BCryptCreateHash(algorithm, &hash, unaligned, objectLength, nullptr, 0, 0), STATUS_SUCCESS);
    // Nothing is fed, so the digest is that of the empty input.
    EXPECT_EQ(finish(hash), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(Md5HashTest, RefusesWhatItCannotDo)
{
    BCRYPT_ALG_HANDLE other = nullptr;
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&other, u"SHA256", nullptr, 0), STATUS_NOT_FOUND);
    // Only MD5 is offered, and a failed open leaves the handle null.
    EXPECT_EQ(other, nullptr);

    ULONG value = 0, written = 0;
    UCHAR small[2];
    // A 2-byte buffer cannot hold the ULONG hash length.
    EXPECT_EQ(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, small, sizeof(small), &written, 0),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&value), sizeof(value),
                                &written, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(value, 16u);

    BCRYPT_HASH_HANDLE hash = nullptr;
    UCHAR tooSmall[8];
    // An 8-byte hash object is refused as too small.
    EXPECT_EQ(BCryptCreateHash(algorithm, &hash, tooSmall, sizeof(tooSmall), nullptr, 0, 0), STATUS_BUFFER_TOO_SMALL);
    UCHAR secret[] = {1, 2, 3};
    // Passing a secret, as for a keyed hash, is refused.
    EXPECT_EQ(BCryptCreateHash(algorithm, &hash, nullptr, 0, secret, sizeof(secret), 0), STATUS_INVALID_PARAMETER);

    ASSERT_EQ(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);
    UCHAR shortDigest[15];
    EXPECT_EQ(BCryptFinishHash(hash, shortDigest, sizeof(shortDigest), 0), STATUS_INVALID_PARAMETER);
    EXPECT_NE(BCryptCloseAlgorithmProvider(hash, 0), STATUS_SUCCESS);  // a hash is no provider
    EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
}

TEST_F(Md5HashTest, ChosenStepFailsOnceAndThenWorksAgain)
{
    struct Failure {
        const char* function;
        uint32_t skipCalls;
        int failedStep;
    };
    // skipCalls picks which call of the function fails. BCryptGetProperty with 0 fails the
    // object-length read (step 2), and with 1 the hash-length read (step 4). HeapAlloc splits
    // steps 3 and 5 the same way.
    for (const Failure& failure : {Failure{"BCryptOpenAlgorithmProvider", 0, 1}, Failure{"BCryptGetProperty", 0, 2},
                                   Failure{"HeapAlloc", 0, 3}, Failure{"BCryptGetProperty", 1, 4},
                                   Failure{"HeapAlloc", 1, 5}, Failure{"BCryptCreateHash", 0, 6},
                                   Failure{"BCryptHashData", 0, 7}, Failure{"BCryptFinishHash", 0, 7}}) {
        Digest digest{};
        PlatformFailNextCall(failure.function, failure.skipCalls);
        EXPECT_EQ(md5("abc", digest), failure.failedStep) << failure.function << " after " << failure.skipCalls;
        // The failed run left the zero-filled digest untouched.
        EXPECT_EQ(hex(digest), std::string(32, '0'));
        // The armed failure fires only once, so the next run succeeds.
        EXPECT_EQ(md5("abc", digest), 0) << failure.function;
    }
}

TEST_F(Md5HashTest, FailureControlHoldsForTheCallingThreadOnly)
{
    // Armed on the test thread. A run on another thread is unaffected, and the failure still hits
    // this thread's next run at step 6.
    PlatformFailNextCall("BCryptCreateHash", 0);
    int otherThreadResult = -1;
    std::thread other([&] {
        Digest digest{};
        otherThreadResult = md5("abc", digest);
    });
    other.join();
    EXPECT_EQ(otherThreadResult, 0);
    Digest digest{};
    EXPECT_EQ(md5("abc", digest), 6);
}

TEST_F(Md5HashTest, NullNameClearsTheFailureControl)
{
    PlatformFailNextCall("BCryptHashData", 0);
    // A null name disarms the failure armed just before.
    PlatformFailNextCall(nullptr, 0);
    Digest digest{};
    EXPECT_EQ(md5("abc", digest), 0);
}
}  // namespace
