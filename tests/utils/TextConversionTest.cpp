#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "utils/TextConversion.h"

namespace {

TEST(TextConversion, ValidUtf8RoundTrips)
{
    for (const char* text :
         {"", "payroll", "cl\xC3\xA9", "\xE2\x82\xAC", "\xEF\xBB\xBF{}", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_EQ(text, toUtf8(toUtf16(text))) << text;
    }
    EXPECT_EQ(u"\U0001F600", toUtf16("\xF0\x9F\x98\x80"));
}

// The decoder underneath lets these through on its own, as other characters or lone surrogates; a
// config.json holding one loaded and then failed in a getter instead of failing start-up.
TEST(TextConversion, MalformedUtf8IsRefused)
{
    for (const std::string& text : {
             std::string("https://kom.examprole_i\xEF\xBB"),  // a three-byte sequence cut short
             std::string("\xEF\xBB\x22\x7D"),                 // a quote where a continuation byte belongs
             std::string("\xC3\x28"),                         // the same in a two-byte sequence
             std::string("\xC0\xAF"),                         // an overlong "/"
             std::string("\xE0\x80\x80"),                     // an overlong NUL
             std::string("\xED\xA0\x80"),                     // an encoded high surrogate
             std::string("a\xED\xB0\x80"),                    // an encoded low surrogate
             std::string("\xED\xA0\xBD\xED\xB8\x80"),         // a surrogate pair encoded one by one
             std::string("\xF4\x90\x80\x80"),                 // beyond U+10FFFF
             std::string("\xFF"),
         }) {
        EXPECT_THROW(toUtf16(text), std::range_error) << testing::PrintToString(text);
    }
}

TEST(TextConversion, LoneSurrogatesAreRefused)
{
    const std::u16string high(1, char16_t(0xD800));
    const std::u16string low(1, char16_t(0xDC00));
    for (const std::u16string& text : {high, u"a" + low, high + u"a", low + high, low}) {
        EXPECT_THROW(toUtf8(text), std::range_error);
    }
}

}  // namespace
