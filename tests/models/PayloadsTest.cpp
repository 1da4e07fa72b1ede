// GoogleTest comes first: cpprestsdk defines a macro U that its templates would trip over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <cpprest/asyncrt_utils.h>

#include "models/ConfigKeyPayload.h"
#include "models/CreateKeyPayload.h"
#include "models/DecryptDataPayload.h"
#include "models/EncryptDataPayload.h"
#include "models/LoginPayload.h"

namespace {

// A case pairs the bytes with the exact padded text expected for them.
struct Base64Case {
    std::vector<uint8_t> bytes;
    std::string text;
};

TEST(EncryptDataPayloadTest, PlaintextIsPaddedStandardBase64OfEveryByte)
{
    // The cases cover every length mod 3: one leftover byte gives "==", two give "=", a full group
    // gives none. 0xFB 0xFF and the 0xFF runs reach the alphabet's "+" and "/".
    const std::vector<Base64Case> cases = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
        {{0x00}, "AA=="},
        {{0xFB, 0xFF}, "+/8="},
        {{0x00, 0xFF, 0x00}, "AP8A"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "//////8="},
    };
    for (const Base64Case& c : cases) {
        const web::json::value json = EncryptDataPayload(c.bytes).toJson();
        ASSERT_TRUE(json.is_object());
        // A size of 1 means plaintext is the object's only member.
        EXPECT_EQ(json.size(), 1u);
        ASSERT_TRUE(json.has_field(U("plaintext"))) << c.text;
        EXPECT_EQ(json.at(U("plaintext")).as_string(), c.text);
    }
}

TEST(EncryptDataPayloadTest, LengthFollowsTheByteCountAndNeverUsesTheUrlAlphabet)
{
    // Lengths from 0 to 64 hit each remainder many times. For example, n = 4 gives 4 * ((4 + 2) /
    // 3) = 8 characters.
    for (size_t n = 0; n <= 64; ++n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) {
            bytes[i] = static_cast<uint8_t>(0xF8 + i);  // mostly high bits, so "+" and "/" show up
        }
        const std::string text = EncryptDataPayload(bytes).toJson().at(U("plaintext")).as_string();
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3)) << n;
        // At n = 64 the text is 4 * 22 = 88 characters, long enough that an encoder which breaks
        // lines would show it.
        EXPECT_EQ(text.find_first_of("-_\r\n"), std::string::npos) << text;
        // Decoding the text back must give the very bytes that went in.
        EXPECT_EQ(utility::conversions::from_base64(text), bytes) << n;
    }
}

TEST(DecryptDataPayloadTest, CiphertextCarriesOneCharacterPerByte)
{
    // 0x41 becomes "A" and 0xE9 becomes the character U+00E9, which serialises as the UTF-8 bytes
    // C3 A9: one character for each byte, not the raw byte.
    const std::string body = DecryptDataPayload({0x41, 0xE9}).toJson().serialize();
    EXPECT_EQ(body, "{\"ciphertext\":\"A\xC3\xA9\"}");

    EXPECT_EQ(DecryptDataPayload({}).toJson().serialize(), "{\"ciphertext\":\"\"}");
}

TEST(DecryptDataPayloadTest, EveryByteValueTravelsAsItsOwnCharacter)
{
    std::vector<uint8_t> bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<uint8_t>(b));
    }
    // What the server receives: the serialised body parsed back, its string read as UTF-16.
    const std::string body = DecryptDataPayload(bytes).toJson().serialize();
    const web::json::value received = web::json::value::parse(body);
    const std::u16string characters = utility::conversions::utf8_to_utf16(received.at(U("ciphertext")).as_string());

    // Equal counts show that no byte was dropped or merged, and each UTF-16 unit must equal its
    // byte, 0x00 and the values above 0x7F included.
    ASSERT_EQ(characters.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned>(characters[i]), static_cast<unsigned>(bytes[i])) << i;
    }
}

TEST(LoginPayloadTest, BothMembersAlwaysPresentAndSortedByName)
{
    // Both members appear even when empty, role_id before secret_id.
    EXPECT_EQ(LoginPayload(u"role", u"secret").toJson().serialize(), "{\"role_id\":\"role\",\"secret_id\":\"secret\"}");
    EXPECT_EQ(LoginPayload(u"", u"").toJson().serialize(), "{\"role_id\":\"\",\"secret_id\":\"\"}");

    const LoginPayload payload(u"r\u00e9le", u"s\"\\");
    // Two serialisations of one payload must match, so the member order does not vary between
    // calls.
    EXPECT_EQ(payload.toJson().serialize(), payload.toJson().serialize());
    // The é becomes UTF-8 C3 A9, and the quote and the backslash come out escaped.
    EXPECT_EQ(payload.toJson().serialize(), "{\"role_id\":\"r\xC3\xA9le\",\"secret_id\":\"s\\\"\\\\\"}");
}

TEST(CreateKeyPayloadTest, TypeIsWrittenAsGivenUntilReplaced)
{
    CreateKeyPayload payload(u"RSA_2048");
    EXPECT_EQ(payload.getType(), u"RSA_2048");
    EXPECT_EQ(payload.toJson().serialize(), "{\"type\":\"RSA_2048\"}");

    // setType replaces the value as given, with no case or spelling changed.
    payload.setType(u"rsa-2048");
    EXPECT_EQ(payload.getType(), u"rsa-2048");
    EXPECT_EQ(payload.toJson().serialize(), "{\"type\":\"rsa-2048\"}");
}

TEST(ConfigKeyPayloadTest, DeletionAllowedIsAJsonBoolean)
{
    // The value is the JSON literal true or false, not a string or a number.
    EXPECT_EQ(ConfigKeyPayload(true).toJson().serialize(), "{\"deletion_allowed\":true}");
    EXPECT_EQ(ConfigKeyPayload(false).toJson().serialize(), "{\"deletion_allowed\":false}");
}

}  // namespace
