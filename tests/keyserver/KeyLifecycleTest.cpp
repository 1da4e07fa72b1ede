// The Ferrow key operations of ekm-keyserver over loopback: the whole life of a key, the public
// key's PEM form and real RSA-OAEP (SHA-256), key names as single encoded segments, the size
// limit of a plaintext, and the refusals with their statuses.

#include "KeyServerSuite.h"

#include <cpprest/asyncrt_utils.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/oaep.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <gmock/gmock.h>

#include <future>
#include <sstream>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using web::json::value;

// Keeps the order in which the server listed the names; at() throws if data or keys is missing,
// which fails the test.
std::vector<std::string> namesOf(const Answer& list)
{
    std::vector<std::string> names;
    for (const auto& name : list.json.at("data").at("keys").as_array()) {
        names.push_back(name.as_string());
    }
    return names;
}

std::vector<unsigned char> plaintextOf(const Answer& decrypted)
{
    return utility::conversions::from_base64(decrypted.json.at("data").at("plaintext").as_string());
}

std::string ciphertextOf(const Answer& encrypted)
{
    return encrypted.json.at("data").at("ciphertext").as_string();
}

// version is the key of the data.keys object, a number written as a string, such as "1".
std::string publicKeyOf(const Answer& key, const std::string& version)
{
    return key.json.at("data").at("keys").at(version).at("public_key").as_string();
}

// The BEGIN and END lines are cut off by their length, so the PEM must start and end exactly with
// them, trailing newlines included; the decoder skips the line breaks inside the body.
CryptoPP::RSA::PublicKey publicKeyFromPem(const std::string& pem)
{
    const std::string begin = "-----BEGIN PUBLIC KEY-----\n";
    const std::string end = "-----END PUBLIC KEY-----\n";
    std::string der;
    CryptoPP::StringSource(pem.substr(begin.size(), pem.size() - begin.size() - end.size()), true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    CryptoPP::RSA::PublicKey key;
    CryptoPP::StringSource source(der, true);
    key.BERDecode(source);
    return key;
}

// An error answer carries {"errors":[non-empty strings]}.
void expectErrors(const Answer& answer)
{
    // ASSERT inside a void helper returns only from the helper, so the calling test goes on after
    // a failed check.
    ASSERT_TRUE(answer.json.is_object()) << answer.text;
    ASSERT_TRUE(answer.json.has_array_field("errors")) << answer.text;
    const auto& errors = answer.json.at("errors").as_array();
    ASSERT_GT(errors.size(), 0u);
    for (const auto& error : errors) {
        ASSERT_TRUE(error.is_string());
        EXPECT_FALSE(error.as_string().empty());
    }
}

class KeyLifecycleTest : public KeyServerSuite {};

TEST_F(KeyLifecycleTest, CreateReadEncryptDecryptRotateAndDeleteAKey)
{
    const ApiCaller api = loggedIn();
    const std::string name = uniqueName("cycle");
    // A zero byte and 0xff are included so the value only round-trips if it is handled as bytes,
    // not as text.
    const std::vector<unsigned char> secret = {'d', 'a', 't', 'a', 0, 0xff};

    const Answer created = api.createKey(name);
    ASSERT_EQ(created.status, 200) << created.text;
    EXPECT_EQ(created.json.at("data").at("name").as_string(), name);
    EXPECT_EQ(created.json.at("data").at("type").as_string(), "rsa-2048");
    EXPECT_EQ(created.json.at("data").at("latest_version").as_integer(), 1);

    const Answer read = api.getKey(name);
    ASSERT_EQ(read.status, 200) << read.text;
    const value& version1 = read.json.at("data").at("keys").at("1");
    EXPECT_FALSE(version1.at("creation_time").as_string().empty());
    EXPECT_TRUE(version1.at("name").is_string());
    EXPECT_THAT(namesOf(api.listKeys()), ::testing::Contains(name));

    const Answer encrypted = api.encrypt(name, secret);
    ASSERT_EQ(encrypted.status, 200) << encrypted.text;
    // The version number in the prefix follows the key version: v1 now, and v2 after the rotation
    // below.
    EXPECT_THAT(ciphertextOf(encrypted), StartsWith("kestrom:v1:"));
    EXPECT_EQ(encrypted.json.at("data").at("key_version").as_integer(), 1);
    const Answer decrypted = api.decrypt(name, ciphertextOf(encrypted));
    ASSERT_EQ(decrypted.status, 200) << decrypted.text;
    EXPECT_EQ(plaintextOf(decrypted), secret);

    const Answer rotated = api.send("POST", "v1/ferrow/keys/" + encodedName(name) + "/rotate");
    ASSERT_EQ(rotated.status, 200) << rotated.text;
    EXPECT_EQ(rotated.json.at("data").at("latest_version").as_integer(), 2);
    const Answer readAgain = api.getKey(name);
    // Rotation keeps the public key of version 1 and adds a different one as version 2.
    EXPECT_EQ(publicKeyOf(readAgain, "1"), publicKeyOf(read, "1"));
    EXPECT_NE(publicKeyOf(readAgain, "2"), publicKeyOf(read, "1"));

    const Answer underLatest = api.encrypt(name, secret);
    EXPECT_THAT(ciphertextOf(underLatest), StartsWith("kestrom:v2:"));
    EXPECT_EQ(underLatest.json.at("data").at("key_version").as_integer(), 2);
    // key_version=1 still selects the older version after rotation, and the loop shows that all
    // three ciphertexts decrypt, whichever version made them.
    const Answer underFirst = api.encrypt(name, secret, "key_version=1");
    EXPECT_THAT(ciphertextOf(underFirst), StartsWith("kestrom:v1:"));
    EXPECT_EQ(underFirst.json.at("data").at("key_version").as_integer(), 1);
    for (const Answer* earlier : {&encrypted, &underLatest, &underFirst}) {
        EXPECT_EQ(plaintextOf(api.decrypt(name, ciphertextOf(*earlier))), secret);
    }

    const Answer deleted = api.send("DELETE", "v1/ferrow/keys/" + encodedName(name));
    EXPECT_EQ(deleted.status, 204);
    EXPECT_TRUE(deleted.text.empty());
    EXPECT_EQ(api.getKey(name).status, 404);
    EXPECT_THAT(namesOf(api.listKeys()), ::testing::Not(::testing::Contains(name)));
    // After deletion, an old ciphertext is refused with 404 for the missing key rather than with
    // 400 for a bad ciphertext.
    EXPECT_EQ(api.decrypt(name, ciphertextOf(encrypted)).status, 404);
}

TEST_F(KeyLifecycleTest, PublicKeyIsPemOfAnRsa2048KeyThatTheServerDecryptsWithOaepSha256)
{
    const ApiCaller api = loggedIn();
    const std::string name = uniqueName("pem");
    ASSERT_EQ(api.createKey(name).status, 200);
    const std::string pem = publicKeyOf(api.getKey(name), "1");

    std::istringstream lines(pem);
    std::vector<std::string> split;
    // getline drops the newlines, so the final newline is checked separately through pem.back().
    for (std::string line; std::getline(lines, line);) {
        split.push_back(line);
    }
    ASSERT_GE(split.size(), 3u);
    EXPECT_EQ(split.front(), "-----BEGIN PUBLIC KEY-----");
    EXPECT_EQ(split.back(), "-----END PUBLIC KEY-----");
    EXPECT_EQ(pem.back(), '\n');
    for (std::size_t index = 1; index + 1 < split.size(); ++index) {
        // Every body line but the last must have exactly 64 characters; the last may be shorter. A
        // 2048-bit SubjectPublicKeyInfo is 294 bytes, which gives 392 Base64 characters: six full
        // lines and one of 8.
        const std::size_t expected = index + 2 < split.size() ? 64u : split[index].size();
        EXPECT_EQ(split[index].size(), expected) << "line " << index;
        EXPECT_LE(split[index].size(), 64u);
    }

    const CryptoPP::RSA::PublicKey key = publicKeyFromPem(pem);
    EXPECT_EQ(key.GetModulus().BitCount(), 2048u);
    EXPECT_EQ(key.GetPublicExponent(), CryptoPP::Integer(65537));

    // Encrypted here with the published key, decrypted there: the scheme is RSA-OAEP with SHA-256.
    const std::vector<unsigned char> message = patternBytes(100);
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA256>>::Encryptor encryptor(key);
    // FixedCiphertextLength is the modulus size, 256 bytes for 2048 bits.
    std::vector<unsigned char> ciphertext(encryptor.FixedCiphertextLength());
    encryptor.Encrypt(random, message.data(), message.size(), ciphertext.data());
    // Standard Base64 behind "kestrom:v1:" is the form the server's own encrypt returns, so the
    // server reads this as a version-1 ciphertext.
    const Answer decrypted = api.decrypt(name, "kestrom:v1:" + utility::conversions::to_base64(ciphertext));
    ASSERT_EQ(decrypted.status, 200) << decrypted.text;
    EXPECT_EQ(plaintextOf(decrypted), message);
}

TEST_F(KeyLifecycleTest, ListNamesKeysInCreationOrder)
{
    // A fresh namespace makes the list start empty, without keys left by other tests.
    const ApiCaller api = loggedIn(uniqueName("space"));
    EXPECT_THAT(namesOf(api.listKeys()), ::testing::IsEmpty());
    for (const std::string name : {"zeta", "alpha", "mid"}) {
        ASSERT_EQ(api.createKey(name).status, 200);
    }
    EXPECT_THAT(namesOf(api.listKeys()), ElementsAre("zeta", "alpha", "mid"));
    // Recreating "alpha" after deleting it puts it last, so the order follows when each key was
    // created, not when its name was first used.
    ASSERT_EQ(api.send("DELETE", "v1/ferrow/keys/alpha").status, 204);
    ASSERT_EQ(api.createKey("alpha").status, 200);
    EXPECT_THAT(namesOf(api.listKeys()), ElementsAre("zeta", "mid", "alpha"));
}

TEST_F(KeyLifecycleTest, PlaintextsUpTo190BytesAreEncryptedAndLongerOnesRefused)
{
    const ApiCaller api = loggedIn();
    const std::string name = uniqueName("limit");
    ASSERT_EQ(api.createKey(name).status, 200);

    // 190 is the largest message that RSA-OAEP with SHA-256 fits in a 2048-bit key: 256 − 2·32 − 2
    // = 190 bytes; an empty plaintext also has to round-trip.
    for (const std::size_t length : {0u, 1u, 190u}) {
        const Answer encrypted = api.encrypt(name, patternBytes(length));
        ASSERT_EQ(encrypted.status, 200) << length << " bytes: " << encrypted.text;
        EXPECT_EQ(plaintextOf(api.decrypt(name, ciphertextOf(encrypted))), patternBytes(length));
    }
    const Answer refused = api.encrypt(name, patternBytes(191));
    EXPECT_EQ(refused.status, 400);
    expectErrors(refused);
}

TEST_F(KeyLifecycleTest, ConcurrentClientsEachGetTheirOwnKeysIntact)
{
    const ApiCaller api = loggedIn(uniqueName("space"));
    constexpr int clients = 8;
    std::vector<std::future<bool>> results;
    for (int client = 0; client < clients; ++client) {
        // api is captured by reference and outlives every future, because all results are
        // collected below; the threads share no client, since exchange builds one per request.
        results.push_back(std::async(std::launch::async, [&api, client] {
            const std::string name = "key-" + std::to_string(client);
            // Each client sends a message of a different length, 1 to 8 bytes, so an answer meant
            // for another client would not compare equal.
            const std::vector<unsigned char> message(static_cast<std::size_t>(client + 1), 0x42);
            if (api.createKey(name).status != 200) {
                return false;
            }
            const Answer encrypted = api.encrypt(name, message);
            return encrypted.status == 200 && plaintextOf(api.decrypt(name, ciphertextOf(encrypted))) == message;
        }));
    }
    for (auto& result : results) {
        EXPECT_TRUE(result.get());
    }
    // The namespace is fresh, so exactly one key per client is listed.
    EXPECT_EQ(namesOf(api.listKeys()).size(), static_cast<std::size_t>(clients));
}

// A key name is one path segment, decoded: "/" and "?" inside it neither add a level nor start
// a query.
class KeyNameTest : public KeyServerSuite, public ::testing::WithParamInterface<std::string> {};

TEST_P(KeyNameTest, NameIsOneDecodedPathSegment)
{
    const ApiCaller api = loggedIn(uniqueName("names"));
    const std::string name = GetParam();
    ASSERT_EQ(api.createKey(name).status, 200);

    const Answer read = api.getKey(name);
    ASSERT_EQ(read.status, 200) << read.text;
    EXPECT_EQ(read.json.at("data").at("name").as_string(), name);
    EXPECT_THAT(namesOf(api.listKeys()), ElementsAre(name));
    const Answer encrypted = api.encrypt(name, {1, 2, 3});
    ASSERT_EQ(encrypted.status, 200) << encrypted.text;
    EXPECT_EQ(plaintextOf(api.decrypt(name, ciphertextOf(encrypted))), (std::vector<unsigned char>{1, 2, 3}));

    // The part before a "/" or "?" is another name, which does not exist.
    const std::string head = name.substr(0, name.find_first_of("/?"));
    if (head != name) {
        EXPECT_EQ(api.getKey(head).status, 404);
    }
}

// "a/../b" also checks that dot segments inside one encoded segment are not resolved.
INSTANTIATE_TEST_SUITE_P(Names, KeyNameTest,
                         ::testing::Values("a/b", "k1?version=3", "with space", "per%cent", "hash#tag",
                                           "caf\xc3\xa9", "a/../b"));

TEST_F(KeyLifecycleTest, KeyVersionEmptyOrZeroMeansLatest)
{
    const ApiCaller api = loggedIn();
    const std::string name = uniqueName("latest");
    ASSERT_EQ(api.createKey(name).status, 200);
    ASSERT_EQ(api.send("POST", "v1/ferrow/keys/" + encodedName(name) + "/rotate").status, 200);
    // After the rotation the latest version is 2: an empty value, 0, an explicit 2 and an
    // unrelated parameter all give version 2.
    for (const std::string query : {"key_version=", "key_version=0", "key_version=2", "other=1"}) {
        const Answer encrypted = api.encrypt(name, {7}, query);
        ASSERT_EQ(encrypted.status, 200) << query << ": " << encrypted.text;
        EXPECT_EQ(encrypted.json.at("data").at("key_version").as_integer(), 2) << query;
    }
}

TEST_F(KeyLifecycleTest, DeletionIsRefusedWhileTheKeyForbidsIt)
{
    const ApiCaller api = loggedIn();
    const std::string name = uniqueName("guarded");
    const std::string path = "v1/ferrow/keys/" + encodedName(name);
    ASSERT_EQ(api.createKey(name).status, 200);

    // The config is sent as a JSON body on a POST to the key's config path, and the answer echoes
    // the new setting.
    const Answer forbidden = api.send("POST", path + "/config", value::parse(R"({"deletion_allowed":false})"));
    ASSERT_EQ(forbidden.status, 200) << forbidden.text;
    EXPECT_FALSE(forbidden.json.at("data").at("deletion_allowed").as_bool());
    const Answer refused = api.send("DELETE", path);
    EXPECT_EQ(refused.status, 400);
    expectErrors(refused);
    EXPECT_EQ(api.getKey(name).status, 200);

    ASSERT_EQ(api.send("POST", path + "/config", value::parse(R"({"deletion_allowed":true})")).status, 200);
    EXPECT_EQ(api.send("DELETE", path).status, 204);
}

// One request that the server must refuse; the test also checks the body through expectErrors.
struct Refusal {
    std::string description;
    std::string method;
    std::string path;  // "{key}" stands for the encoded name of an existing key
    std::string body;  // sent as it is; empty: no body
    web::http::status_code expected;
};

// Lets gtest print a parameter by its description instead of by its raw bytes.
std::ostream& operator<<(std::ostream& out, const Refusal& refusal)
{
    return out << refusal.description;
}

class RefusalTest : public KeyServerSuite, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, AnswersStatusWithErrors)
{
    const ApiCaller api = loggedIn(uniqueName("refusals"));
    ASSERT_EQ(api.createKey("existing").status, 200);
    const Refusal& refusal = GetParam();
    std::string path = refusal.path;
    // Only the first "{key}" is replaced, 5 being its length; no path in the table holds more than
    // one.
    const auto marker = path.find("{key}");
    if (marker != std::string::npos) {
        path.replace(marker, 5, "existing");
    }
    // An empty body means a request without one; CreateWithoutBody relies on this.
    const Answer answer = refusal.body.empty() ? api.send(refusal.method, path)
                                               : api.sendText(refusal.method, path, refusal.body);
    EXPECT_EQ(answer.status, refusal.expected) << answer.text;
    expectErrors(answer);
}

// A ciphertext that is well formed but not made by any key here.
std::string foreignCiphertext()
{
    // 256 bytes matches the ciphertext size of a 2048-bit key, so the length is right and the
    // failure can only come from decryption.
    return "kestrom:v1:" + utility::conversions::to_base64(std::vector<unsigned char>(256, 0x5a));
}

// The descriptions become the test names, so they must be unique and made of letters and digits
// only. "AA-_" uses URL-safe characters, "AA" lacks padding, and "AAAA" decodes to 3 bytes, far
// short of 256.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RefusalTest,
    ::testing::Values(
        Refusal{"CreateExisting", "POST", "v1/ferrow/keys/{key}", R"({"type":"rsa-2048"})", 400},
        Refusal{"CreateOtherType", "POST", "v1/ferrow/keys/other", R"({"type":"aes256-gcm96"})", 400},
        Refusal{"CreateWithoutType", "POST", "v1/ferrow/keys/other", R"({})", 400},
        Refusal{"CreateWithoutBody", "POST", "v1/ferrow/keys/other", "", 400},
        Refusal{"CreateWithBodyNotJson", "POST", "v1/ferrow/keys/other", "type=rsa-2048", 400},
        Refusal{"ReadUnknown", "GET", "v1/ferrow/keys/unknown", "", 404},
        Refusal{"DeleteUnknown", "DELETE", "v1/ferrow/keys/unknown", "", 404},
        Refusal{"RotateUnknown", "POST", "v1/ferrow/keys/unknown/rotate", "", 404},
        Refusal{"ConfigUnknown", "POST", "v1/ferrow/keys/unknown/config", R"({"deletion_allowed":true})", 404},
        Refusal{"ConfigNotBoolean", "POST", "v1/ferrow/keys/{key}/config", R"({"deletion_allowed":"no"})", 400},
        Refusal{"EncryptUnknown", "POST", "v1/ferrow/encrypt/unknown", R"({"plaintext":"AA=="})", 404},
        Refusal{"EncryptNotBase64", "POST", "v1/ferrow/encrypt/{key}", R"({"plaintext":"AA-_"})", 400},
        Refusal{"EncryptUnpaddedBase64", "POST", "v1/ferrow/encrypt/{key}", R"({"plaintext":"AA"})", 400},
        Refusal{"EncryptWithoutPlaintext", "POST", "v1/ferrow/encrypt/{key}", R"({"text":"AA=="})", 400},
        Refusal{"EncryptMissingVersion", "POST", "v1/ferrow/encrypt/{key}?key_version=2", R"({"plaintext":"AA=="})",
                400},
        Refusal{"EncryptVersionNotNumber", "POST", "v1/ferrow/encrypt/{key}?key_version=x", R"({"plaintext":"AA=="})",
                400},
        Refusal{"DecryptUnknown", "POST", "v1/ferrow/decrypt/unknown", R"({"ciphertext":")" + foreignCiphertext() + "\"}",
                404},
        Refusal{"DecryptForeign", "POST", "v1/ferrow/decrypt/{key}", R"({"ciphertext":")" + foreignCiphertext() + "\"}",
                400},
        Refusal{"DecryptEmpty", "POST", "v1/ferrow/decrypt/{key}", R"({"ciphertext":""})", 400},
        Refusal{"DecryptOtherPrefix", "POST", "v1/ferrow/decrypt/{key}", R"({"ciphertext":"other:v1:AAAA"})", 400},
        Refusal{"DecryptNoBytes", "POST", "v1/ferrow/decrypt/{key}", R"({"ciphertext":"kestrom:v1:"})", 400},
        Refusal{"DecryptVersionZero", "POST", "v1/ferrow/decrypt/{key}", R"({"ciphertext":"kestrom:v0:AAAA"})", 400},
        Refusal{"DecryptMissingVersion", "POST", "v1/ferrow/decrypt/{key}", R"({"ciphertext":"kestrom:v2:AAAA"})", 400},
        Refusal{"DecryptShortBytes", "POST", "v1/ferrow/decrypt/{key}", R"({"ciphertext":"kestrom:v1:AAAA"})", 400},
        Refusal{"DecryptNotBase64", "POST", "v1/ferrow/decrypt/{key}", R"({"ciphertext":"kestrom:v1:A*AA"})", 400},
        Refusal{"DecryptWithoutCiphertext", "POST", "v1/ferrow/decrypt/{key}", R"({"plaintext":"AA=="})", 400},
        Refusal{"ListWithGet", "GET", "v1/ferrow/keys", "", 405},
        Refusal{"KeyWithPut", "PUT", "v1/ferrow/keys/{key}", R"({"type":"rsa-2048"})", 405},
        Refusal{"EncryptWithGet", "GET", "v1/ferrow/encrypt/{key}", "", 405},
        Refusal{"EmptyKeyName", "GET", "v1/ferrow/keys/", "", 400},
        Refusal{"UnknownPath", "GET", "v1/ferrow/unknown", "", 404},
        Refusal{"OtherMount", "LIST", "v1/other/keys", "", 404}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.description; });

} // namespace
