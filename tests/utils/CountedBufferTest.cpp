/*
 * Checks that toWString treats the count as bytes and reads count/2 UTF-16 units, rounded down.
 * Empty buffers need no data pointer, unaligned text still reads, and toString copies every byte
 * including NUL and 0xFF.
 */
#include <gtest/gtest.h>

#include "utils/CountedBuffer.h"

namespace {

TEST(CountedBuffer, ReadsHalfTheByteCountAsUtf16CodeUnits)
{
    char16_t text[] = u"abcdef";
    // Example: size 7 gives 3 units, abc; the odd byte is dropped.
    for (const auto& [size, expected] : {std::pair<uint32_t, std::u16string>{10, u"abcde"}, {7, u"abc"}, {1, u""},
                                         {0, u""}, {12, u"abcdef"}}) {
        EXPECT_EQ(expected, toWString(EkmCountedBuffer{size, text})) << size;
    }
}

TEST(CountedBuffer, AnEmptyBufferNeedsNoData)
{
    EXPECT_EQ(u"", toWString(EkmCountedBuffer{0, nullptr}));
    EXPECT_EQ("", toString(EkmCountedBuffer{0, nullptr}));
}

TEST(CountedBuffer, ReadsUnalignedText)
{
    alignas(2) unsigned char bytes[] = {0xFF, 'h', 0, 'i', 0};
    EXPECT_EQ(u"hi", toWString(EkmCountedBuffer{4, bytes + 1}));
}

TEST(CountedBuffer, ToStringCopiesEveryByte)
{
    char bytes[] = {'a', '\0', 'b', '\xff'};
    EXPECT_EQ(std::string(bytes, 4), toString(EkmCountedBuffer{4, bytes}));
}

}  // namespace
