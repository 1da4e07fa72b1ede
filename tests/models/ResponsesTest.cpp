// GoogleTest comes first: cpprestsdk defines a macro U that its templates would trip over.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpprest/json.h>

#include "models/AsymmetricKeyVersion.h"
#include "models/DecryptDataResponse.h"
#include "models/EncryptDataResponse.h"
#include "models/GetKeyResponse.h"
#include "models/ListKeysResponse.h"
#include "models/LoginResponse.h"
#include "models/ResponseBase.h"

namespace {

// The parser throws web::json::json_exception on malformed text, so a bad literal here fails the
// test rather than the code under test.
web::json::value parse(const std::string& text) { return web::json::value::parse(text); }

// Runs fromJson and returns the message it threw, or "" when it threw nothing.
template <typename Response>
std::string failureOf(Response& response, const std::string& json)
{
    // Any std::exception is caught, so the JSON accessors' messages such as "not a number" come
    // back as text to compare.
    try {
        response.fromJson(parse(json));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(ResponseBaseTest, TakesTheErrorTextOnlyWhenItIsAString)
{
    struct Case {
        std::string json;
        std::u16string expectedErrors;
    };
    // Each case starts from errors set to "earlier". Only a string replaces it; a missing, array,
    // null, object or number value leaves it as it was.
    const std::vector<Case> cases = {
        {R"({"statusCode":200})", u"earlier"},
        {R"({"statusCode":403,"errors":["permission denied"]})", u"earlier"},
        {R"({"statusCode":403,"errors":null})", u"earlier"},
        {R"({"statusCode":403,"errors":{"a":"b"}})", u"earlier"},
        {R"({"statusCode":403,"errors":5})", u"earlier"},
        {R"({"statusCode":403,"errors":"permission denied"})", u"permission denied"},
    };
    for (const Case& c : cases) {
        ResponseBase response;
        response.setErrors(u"earlier");
        response.fromJson(parse(c.json));
        EXPECT_EQ(response.getErrors(), c.expectedErrors) << c.json;
        // statusCode is read in every case, whatever errors holds.
        EXPECT_EQ(response.getStatusCode(), parse(c.json).at(U("statusCode")).as_integer());
    }
}

TEST(ResponseBaseTest, StatusCodeMustBeAJsonNumber)
{
    // A missing, quoted, null or boolean statusCode throws, and the 7 given to the constructor
    // survives the failed read.
    for (const std::string json : {R"({})", R"({"statusCode":"200"})", R"({"statusCode":null})", R"({"statusCode":true})"}) {
        ResponseBase response(7);
        EXPECT_EQ(failureOf(response, json), "not a number") << json;
        EXPECT_EQ(response.getStatusCode(), 7);
    }
    ResponseBase response;
    EXPECT_EQ(failureOf(response, "[1]"), "not an object");
    // A non-object body fails with its own message, but "null" fails only at the statusCode read
    // with "not a number".
    EXPECT_EQ(failureOf(response, "null"), "not a number");
}

TEST(EncryptDataResponseTest, ReadsCiphertextAndVersion)
{
    EncryptDataResponse response;
    // -1 marks a version that has not been read.
    EXPECT_EQ(response.key_version, -1);
    response.fromJson(parse(R"({"statusCode":200,"ciphertext":"kestrom:v2:QUJD","key_version":2})"));
    EXPECT_EQ(response.getStatusCode(), 200);
    EXPECT_EQ(response.ciphertext, u"kestrom:v2:QUJD");
    EXPECT_EQ(response.key_version, 2);
}

TEST(EncryptDataResponseTest, KeepsTheCiphertextReadBeforeAMissingVersion)
{
    EncryptDataResponse response;
    // ciphertext is read before key_version, so a missing version keeps the ciphertext already
    // read and leaves the version at -1.
    EXPECT_EQ(failureOf(response, R"({"statusCode":200,"ciphertext":"c"})"), "not a number");
    EXPECT_EQ(response.ciphertext, u"c");
    EXPECT_EQ(response.key_version, -1);

    EncryptDataResponse noCiphertext;
    // A ciphertext that is not a string stops the read before key_version is reached.
    EXPECT_EQ(failureOf(noCiphertext, R"({"statusCode":200,"ciphertext":7,"key_version":1})"), "not a string");
    EXPECT_EQ(noCiphertext.key_version, -1);
}

TEST(DecryptDataResponseTest, DecodesPaddedBase64)
{
    DecryptDataResponse response;
    // Padded input is accepted: this eight-character text decodes to four bytes.
    response.fromJson(parse(R"({"statusCode":200,"plaintext":"AP8A/w=="})"));
    EXPECT_EQ(response.plaintext, (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));

    DecryptDataResponse empty;
    empty.plaintext = {1};
    // An empty plaintext replaces the earlier bytes with none rather than keeping them.
    empty.fromJson(parse(R"({"statusCode":200,"plaintext":""})"));
    EXPECT_TRUE(empty.plaintext.empty());
}

TEST(DecryptDataResponseTest, RefusesWhatTheDecoderRefusesWithItsMessage)
{
    struct Case {
        std::string plaintext;
        std::string message;
    };
    // The messages are the decoder's own texts, passed on unchanged: a wrong length, characters
    // outside the standard alphabet (URL-safe letters, a space, non-ASCII), a misplaced "=", and
    // the last two endings, which have a valid length and padding yet are still refused.
    const std::vector<Case> cases = {
        {"QQ", "length of base64 string is not an even multiple of 4"},
        {"QUJDR", "length of base64 string is not an even multiple of 4"},
        {"A-B_", "invalid character found in base64 string"},
        {"QU J", "invalid character found in base64 string"},
        {"Q\xC3\xA9=", "invalid character found in base64 string"},
        {"QQ=A", "invalid padding character found in base64 string"},
        {"Q===", "invalid padding character found in base64 string"},
        {"QQ==QUJD", "invalid padding character found in base64 string"},
        {"QR==", "Invalid end of base64 string"},
        {"QUJ=", "Invalid end of base64 string"},
    };
    for (const Case& c : cases) {
        DecryptDataResponse response;
        EXPECT_EQ(failureOf(response, R"({"statusCode":200,"plaintext":")" + c.plaintext + "\"}"), c.message)
            << c.plaintext;
        // A failed decode leaves plaintext empty.
        EXPECT_TRUE(response.plaintext.empty());
    }
}

TEST(ListKeysResponseTest, AppendsNamesInTheServersOrder)
{
    ListKeysResponse response;
    // Nothing is sorted: b, a, c stay in the order received.
    response.fromJson(parse(R"({"statusCode":200,"keys":["b","a","c"]})"));
    EXPECT_EQ(response.getKeys(), (std::vector<std::u16string>{u"b", u"a", u"c"}));

    // Not cleared first; a "keys" that is absent or no array changes nothing.
    response.fromJson(parse(R"({"statusCode":200,"keys":["d"]})"));
    response.fromJson(parse(R"({"statusCode":200})"));
    response.fromJson(parse(R"({"statusCode":200,"keys":"e"})"));
    response.fromJson(parse(R"({"statusCode":200,"keys":[]})"));
    // Only the read with "d" added anything. A missing keys, a string and an empty array left the
    // list alone.
    EXPECT_EQ(response.getKeys(), (std::vector<std::u16string>{u"b", u"a", u"c", u"d"}));
}

TEST(ListKeysResponseTest, KeepsTheNamesReadBeforeABadElement)
{
    ListKeysResponse response;
    // Names are appended one at a time, so "a" is kept and "b", which comes after the bad 5, is
    // never reached.
    EXPECT_EQ(failureOf(response, R"({"statusCode":200,"keys":["a",5,"b"]})"), "not a string");
    EXPECT_EQ(response.getKeys(), (std::vector<std::u16string>{u"a"}));
}

// The versions are listed out of numeric order, and version 2 carries a name of its own, to expose
// both the ordering and the naming rules.
const char* const ThreeVersions = R"({"statusCode":200,"name":"payroll","type":"rsa-2048","latest_version":10,
    "keys":{"2":{"creation_time":"t2","public_key":"pk2","name":"other"},
            "10":{"creation_time":"t10","public_key":"pk10"},
            "1":{"creation_time":"t1","public_key":"pk1"}}})";

TEST(GetKeyResponseTest, VersionsAreOrderedAsTextsAndCarryTheKeysName)
{
    GetKeyResponse response;
    response.fromJson(parse(ThreeVersions));
    EXPECT_EQ(response.name, u"payroll");
    EXPECT_EQ(response.type, u"rsa-2048");
    EXPECT_EQ(response.latest_version, 10);

    std::vector<std::u16string> order;
    for (const auto& entry : response.getAllKeyVersions()) {
        order.push_back(entry.first);
        // Every version takes the key's top-level name, and the name inside version 2 is ignored.
        EXPECT_EQ(entry.second.getName(), u"payroll");
        EXPECT_TRUE(entry.second.getIsValid());
        EXPECT_EQ(entry.second.getPublicKey(), u"pk" + entry.first);
        EXPECT_EQ(entry.second.getCreationTime(), u"t" + entry.first);
    }
    // The versions are ordered by text, so "10" comes between "1" and "2".
    EXPECT_EQ(order, (std::vector<std::u16string>{u"1", u"10", u"2"}));
    // The number 10 is found by looking up the text "10".
    EXPECT_EQ(response.getLatestKeyVersion().getPublicKey(), u"pk10");
}

TEST(GetKeyResponseTest, LooksUpExactlyTheGivenText)
{
    GetKeyResponse response;
    response.fromJson(parse(ThreeVersions));
    // The given text is not parsed: "01" and " 1" miss even though both mean 1 as numbers. Each
    // miss returns the invalid entry with empty fields.
    for (const std::u16string missing : {u"3", u"01", u"", u" 1"}) {
        const AsymmetricKeyVersion version = response.getKeyVersion(missing);
        EXPECT_FALSE(version.getIsValid());
        EXPECT_EQ(version.getName(), u"");
        EXPECT_EQ(version.getPublicKey(), u"");
        EXPECT_EQ(version.getCreationTime(), u"");
    }
    EXPECT_TRUE(response.getKeyVersion(u"1").getIsValid());

    // latest_version never read stays 0, and there is no version "0".
    EXPECT_FALSE(GetKeyResponse().getLatestKeyVersion().getIsValid());
    // A latest_version of -1 finds the entry "-1", so the number's sign is part of the text looked
    // up.
    GetKeyResponse negative(200, u"k", u"rsa-2048", -1, {{u"-1", AsymmetricKeyVersion(u"t", u"k", u"pk")}});
    EXPECT_TRUE(negative.getLatestKeyVersion().getIsValid());
}

TEST(GetKeyResponseTest, EntriesAreNeverReplaced)
{
    GetKeyResponse response;
    response.fromJson(parse(ThreeVersions));
    response.fromJson(parse(R"({"statusCode":200,"name":"renamed","type":"rsa-2048","latest_version":3,
        "keys":{"1":{"creation_time":"new","public_key":"new"},"3":{"creation_time":"t3","public_key":"pk3"}}})"));
    // The second read adds "3" but leaves the first "1" as it was.
    EXPECT_EQ(response.getKeyVersion(u"1").getPublicKey(), u"pk1");
    // New entries take the name from the read that added them.
    EXPECT_EQ(response.getKeyVersion(u"3").getName(), u"renamed");
    // Versions 1, 2, 10 and 3 make four.
    EXPECT_EQ(response.getAllKeyVersions().size(), 4u);
}

TEST(GetKeyResponseTest, KeepsWhatWasReadBeforeABadMember)
{
    // A missing keys, an array and a string all fail with "not an object" after name, type and
    // latest_version were already taken.
    for (const std::string keys : {"", R"(,"keys":[])", R"(,"keys":"1")"}) {
        GetKeyResponse response;
        EXPECT_EQ(failureOf(response, R"({"statusCode":200,"name":"k","type":"rsa-2048","latest_version":4)" + keys +
                                          "}"),
                  "not an object")
            << keys;
        EXPECT_EQ(response.latest_version, 4);
        EXPECT_EQ(response.name, u"k");
        EXPECT_EQ(response.type, u"rsa-2048");
    }

    GetKeyResponse partial;
    EXPECT_EQ(failureOf(partial, R"({"statusCode":200,"name":"k","type":"rsa-2048","latest_version":2,
        "keys":{"1":{"creation_time":"t1","public_key":"pk1"},"2":{"public_key":"pk2"}}})"),
              "not a string");
    // Version 1 is stored before version 2's missing creation_time fails the read, and version 2
    // is not stored at all.
    EXPECT_TRUE(partial.getKeyVersion(u"1").getIsValid());
    EXPECT_FALSE(partial.getKeyVersion(u"2").getIsValid());

    GetKeyResponse notAnObject;
    // A version that is not an object fails the same way as a keys member that is not one.
    EXPECT_EQ(failureOf(notAnObject, R"({"statusCode":200,"name":"k","type":"t","latest_version":1,"keys":{"1":5}})"),
              "not an object");
}

// latest_version chooses the version that a lookup by name hands back: a value that the 32-bit field
// cannot hold as it is must fail the read as a value that is no number does, not wrap or truncate
// into another version. Only the integer form counts: 200.0 and 2e2 are refused like 200.7.
TEST(GetKeyResponseTest, LatestVersionMustBeAnIntegerWithin32Bits)
{
    const auto withLatest = [](const std::string& latest) {
        return R"({"statusCode":200,"name":"k","type":"rsa-2048","latest_version":)" + latest +
               R"(,"keys":{"1":{"creation_time":"t1","public_key":"pk1"}}})";
    };
    const std::vector<std::pair<std::string, int32_t>> accepted = {
        {"1", 1}, {"0", 0}, {"-1", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    for (const auto& c : accepted) {
        GetKeyResponse response;
        response.fromJson(parse(withLatest(c.first)));
        EXPECT_EQ(response.latest_version, c.second) << c.first;
    }
    // The refused values are beyond 32 bits in either direction, in exponent or decimal form,
    // quoted, null or boolean.
    for (const std::string refused : {"4294967297", "2147483648", "-2147483649", "18446744073709551617", "1e10",
                                      "200.7", "200.0", "2e2", R"("1")", "null", "true"}) {
        // The response starts from a latest_version of 3, the name "before" and no versions, so
        // the checks show that the failed read changed none of them.
        GetKeyResponse response(0, u"before", u"", 3, {});
        EXPECT_THROW(response.fromJson(parse(withLatest(refused))), web::json::json_exception) << refused;
        EXPECT_EQ(response.latest_version, 3) << refused;
        EXPECT_EQ(response.name, u"before") << "the read stops at latest_version: " << refused;
        EXPECT_TRUE(response.getAllKeyVersions().empty()) << refused;
    }
}

TEST(LoginResponseTest, ReadsOnlyTheClientToken)
{
    LoginResponse response;
    // statusCode is never read here, so a text value in it causes no failure and the code stays 0.
    response.fromJson(parse(R"({"client_token":"token-1","statusCode":"not looked at"})"));
    EXPECT_EQ(response.getClientToken(), u"token-1");
    EXPECT_EQ(response.getStatusCode(), 0);

    LoginResponse missing;
    // A missing token and a null body both fail with "not a string" and leave the token empty.
    EXPECT_EQ(failureOf(missing, R"({"accessor":"x"})"), "not a string");
    EXPECT_EQ(failureOf(missing, "null"), "not a string");
    EXPECT_EQ(missing.getClientToken(), u"");
}

// The token goes into a request header as it is, where a CR or LF would start header lines of its own:
// such an answer is as malformed as one without a token.
TEST(LoginResponseTest, RefusesATokenThatCannotBeAHeaderValue)
{
    // Once parsed, the JSON escapes become a real CR, LF or NUL. Each must throw and leave the
    // earlier token in place.
    for (const std::string token : {R"(tok\r\nX-Evil: 1)", R"(tok\nX-Evil: 1)", R"(tok\rX-Evil: 1)",
                                    R"(tok\u0000X-Evil: 1)", R"(\n)"}) {
        LoginResponse response;
        response.client_token = u"earlier";
        EXPECT_THROW(response.fromJson(parse(R"({"client_token":")" + token + R"("})")), web::json::json_exception)
            << token;
        EXPECT_EQ(response.getClientToken(), u"earlier") << token;
    }
    LoginResponse tabbed;
    // A tab and a space, which a header value may hold, are kept as they are.
    tabbed.fromJson(parse(R"({"client_token":"a\tb c"})"));
    EXPECT_EQ(tabbed.getClientToken(), u"a\tb c");
}

TEST(AsymmetricKeyVersionTest, DefaultIsTheEmptyInvalidEntry)
{
    // A default entry is invalid. The constructor takes the creation time, name and public key in
    // that order, and a copy keeps all three.
    const AsymmetricKeyVersion empty;
    EXPECT_FALSE(empty.getIsValid());
    const AsymmetricKeyVersion read(u"t", u"k", u"pk");
    EXPECT_TRUE(read.getIsValid());
    const AsymmetricKeyVersion copy = read;
    EXPECT_EQ(copy.getCreationTime(), u"t");
    EXPECT_EQ(copy.getName(), u"k");
    EXPECT_EQ(copy.getPublicKey(), u"pk");
}

}  // namespace
