/*
 * Tests ComputeMd5 against known digests and under injected platform failures. Each failure case
 * makes one named platform call fail after skipping a number of calls to it. It then expects that
 * step's own nonzero code and an untouched output buffer. Finally it runs again without failures
 * and expects the correct digest.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <string>

#include "platform_test_controls.h"
#include "utils/Md5.h"

namespace {

std::string hex(const std::array<unsigned char, 16>& digest)
{
    std::string text;
    char byte[3];
    for (unsigned char value : digest) {
        // Each byte becomes two lower-case hex digits; the third char holds the terminating NUL
        // that snprintf writes.
        std::snprintf(byte, sizeof(byte), "%02x", value);
        text += byte;
    }
    return text;
}

// The published test vectors of the algorithm.
TEST(ComputeMd5, MatchesTheReferenceVectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, expected] : vectors) {
        std::array<unsigned char, 16> digest{};
        EXPECT_EQ(0, ComputeMd5(input, digest.data())) << input;
        EXPECT_EQ(expected, hex(digest)) << input;
    }
}

TEST(ComputeMd5, HashesEmbeddedNullBytes)
{
    std::array<unsigned char, 16> digest{};
    // std::string("\0", 1) has length one, whereas a plain "\0" literal would give an empty
    // string.
    ASSERT_EQ(0, ComputeMd5(std::string("\0", 1), digest.data()));
    EXPECT_EQ("93b885adfe0da089cdf634904fd59f71", hex(digest));
}

struct FailingStep {
    const char* function;
    uint32_t skipCalls;
    int code;
};

void PrintTo(const FailingStep& step, std::ostream* out)
{
    *out << step.function << " after " << step.skipCalls << " calls";
}

class ComputeMd5Failure : public testing::TestWithParam<FailingStep> {
protected:
    // Clears the injected failure even when an assertion ends the test early, so later tests run
    // normally.
    void TearDown() override { PlatformFailNextCall(nullptr, 0); }
};

TEST_P(ComputeMd5Failure, ReportsTheFailingStepAndLeavesTheOutputAlone)
{
    const FailingStep step = GetParam();
    std::array<unsigned char, 16> digest;
    // The 0xA5 fill marks every byte, so any write by a failed call shows.
    digest.fill(0xA5);
    PlatformFailNextCall(step.function, step.skipCalls);
    EXPECT_EQ(step.code, ComputeMd5("abc", digest.data()));
    for (unsigned char value : digest) EXPECT_EQ(0xA5, value);

    // What the failed computation obtained was released; the next one works.
    PlatformFailNextCall(nullptr, 0);
    EXPECT_EQ(0, ComputeMd5("abc", digest.data()));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex(digest));
}

// skipCalls 1 lets the first call to that function succeed and fails the second, e.g. the second
// BCryptGetProperty expects 4; BCryptHashData and BCryptFinishHash share code 7.
INSTANTIATE_TEST_SUITE_P(Steps, ComputeMd5Failure,
                         testing::Values(FailingStep{"BCryptOpenAlgorithmProvider", 0, 1},
                                         FailingStep{"BCryptGetProperty", 0, 2}, FailingStep{"HeapAlloc", 0, 3},
                                         FailingStep{"BCryptGetProperty", 1, 4}, FailingStep{"HeapAlloc", 1, 5},
                                         FailingStep{"BCryptCreateHash", 0, 6}, FailingStep{"BCryptHashData", 0, 7},
                                         FailingStep{"BCryptFinishHash", 0, 7}));

}  // namespace
