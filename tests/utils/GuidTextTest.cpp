/*
 * Tests conversion between GUID records and their braced text. The first three fields are read as
 * integers, so record bytes 00 11 22 33 print as 33221100, while the last eight bytes print in
 * order. Reading accepts either case, ignores anything after the last field, and throws one fixed
 * message for text that does not match.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "utils/GuidText.h"

namespace {

GUID guidFromBytes(std::initializer_list<uint8_t> bytes)
{
    GUID guid;
    // memcpy fills the record byte for byte, so a test sets its memory layout rather than its
    // fields; the list must hold sixteen bytes.
    std::memcpy(&guid, std::data(bytes), sizeof(guid));
    return guid;
}

const GUID counting = guidFromBytes(
    {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff});

void expectSameGuid(const GUID& expected, const GUID& actual)
{
    // Compares the records as raw bytes, covering every field at once.
    EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(GUID)));
}

TEST(GuidText, WritesTheBracedLowerCaseFormFromTheRecordFields)
{
    EXPECT_EQ("{33221100-5544-7766-8899-aabbccddeeff}", GuidToString(counting));
    EXPECT_EQ("{00000000-0000-0000-0000-000000000000}", GuidToString(GUID{}));
}

TEST(GuidText, FormatGuidWritesUpperCaseDigits)
{
    EXPECT_EQ("{33221100-5544-7766-8899-AABBCCDDEEFF}", FormatGuid(counting));
}

TEST(GuidText, ReadsEitherCaseBackToTheSameRecord)
{
    expectSameGuid(counting, StringToGuid("{33221100-5544-7766-8899-aabbccddeeff}"));
    expectSameGuid(counting, StringToGuid("{33221100-5544-7766-8899-AABBCCDDEEFF}"));
    expectSameGuid(GUID{}, StringToGuid("{00000000-0000-0000-0000-000000000000}"));
}

TEST(GuidText, EveryWrittenTextReadsBack)
{
    const GUID samples[] = {counting, GUID{}, guidFromBytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                             0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})};
    for (const GUID& guid : samples) expectSameGuid(guid, StringToGuid(GuidToString(guid)));
}

TEST(GuidText, IgnoresWhatFollowsTheLastField)
{
    // Text without the closing brace still reads, since parsing stops after the last field.
    expectSameGuid(counting, StringToGuid("{33221100-5544-7766-8899-aabbccddeeff"));
    expectSameGuid(counting, StringToGuid("{33221100-5544-7766-8899-aabbccddeeff}trailing"));
}

TEST(GuidText, RefusesTextsThatDoNotMatch)
{
    for (const char* text : {"", "33221100-5544-7766-8899-aabbccddeeff", "{33221100-5544}",
                             "{33221100:5544-7766-8899-aabbccddeeff}", "{zz221100-5544-7766-8899-aabbccddeeff}"}) {
        SCOPED_TRACE(text);
        try {
            StringToGuid(text);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& error) {
            EXPECT_STREQ("Failed parsing GUID", error.what());
        }
    }
}

}  // namespace
