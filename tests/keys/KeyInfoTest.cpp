/*
 * Tests KeyInfo: the thumbprint and id it derives from the public key text, how a failing platform
 * digest surfaces, and how GetKeyInfo fills caller buffers or reports the sizes it needs. They
 * also cover its JSON round trip and the static parsers that turn a GetKeyResponse into records.
 * Digest failures are forced with PlatformFailNextCall. The version tests use a fixture holding
 * ModuleStores and an EventRecorder, and check event 2001 for each version that cannot be found or
 * parsed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "EkmInterface.h"
#include "EventRecorder.h"
#include "KeyInfo.h"
#include "ModuleStores.h"
#include "models/AsymmetricKeyVersion.h"
#include "models/GetKeyResponse.h"
#include "platform_test_controls.h"

namespace {

// Expected thumbprint of the public key "abc"; its first four bytes read little-endian give the id
// 2555380112.
const std::vector<uint8_t> kThumbprintOfAbc = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                               0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
// Expected thumbprint of an empty public key, which the default KeyInfo has.
const std::vector<uint8_t> kThumbprintOfEmptyText = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                                     0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
const char* const kUnparsableKey = "Unable to parse Asymmetric Key - contact support";

// GetThumbprint writes 16 bytes into the caller's buffer.
std::vector<uint8_t> thumbprintOf(const KeyInfo& key)
{
    std::vector<uint8_t> thumbprint(16);
    key.GetThumbprint(thumbprint.data());
    return thumbprint;
}

// Each version text maps to a version whose public key is "public key <version>". The latest
// number is passed separately, so it may name a version that is not in the map.
GetKeyResponse keyWithVersions(const std::vector<std::u16string>& versions, int32_t latest)
{
    std::map<std::u16string, AsymmetricKeyVersion> keys;
    for (const auto& version : versions)
        keys.emplace(version, AsymmetricKeyVersion(u"2024-01-01T00:00:00Z", u"payroll", u"public key " + version));
    return GetKeyResponse(200, u"payroll", u"rsa-2048", latest, keys);
}

}  // namespace

TEST(KeyInfoTest, ThumbprintIsTheDigestOfThePublicKeyAndTheIdItsLittleEndianStart)
{
    // A record made from name and key text, as a cache hit makes it, is not valid; one made from a
    // server version is. Both get the same thumbprint and id, which depend only on the public key
    // text.
    KeyInfo cached(u"payroll", u"abc");
    KeyInfo fromServer(AsymmetricKeyVersion(u"2024-01-01T00:00:00Z", u"payroll", u"abc"));

    EXPECT_FALSE(cached.IsValid());
    EXPECT_TRUE(fromServer.IsValid());
    EXPECT_EQ(fromServer.GetName(), u"payroll");
    EXPECT_EQ(fromServer.GetPublicKey(), u"abc");
    EXPECT_EQ(thumbprintOf(cached), kThumbprintOfAbc);
    EXPECT_EQ(thumbprintOf(fromServer), kThumbprintOfAbc);
    EXPECT_EQ(cached.GetId(), 2555380112u);
    EXPECT_EQ(fromServer.GetId(), 2555380112u);
    // ToString prints the GUID in upper case, unlike the cache file.
    EXPECT_EQ(cached.ToString(), "Key name=payroll, id=2555380112, thumb={98500190-D23C-B04F-D696-3F7D28E17F72}");

    // A trailing newline changes the thumbprint, so the key text is not trimmed.
    EXPECT_NE(thumbprintOf(KeyInfo(u"payroll", u"abc\n")), kThumbprintOfAbc);
    EXPECT_EQ(thumbprintOf(KeyInfo()), kThumbprintOfEmptyText);
}

TEST(KeyInfoTest, FailedDigestThrowsInsteadOfLeavingTheThumbprintUndefined)
{
    KeyInfo key(u"payroll", u"abc");
    std::vector<uint8_t> thumbprint(16, 0xCC);
    // With the platform digest call made to fail, GetThumbprint throws runtime_error and leaves
    // the 0xCC-filled buffer untouched.
    PlatformFailNextCall("BCryptOpenAlgorithmProvider", 0);
    EXPECT_THROW(key.GetThumbprint(thumbprint.data()), std::runtime_error);
    EXPECT_EQ(thumbprint, std::vector<uint8_t>(16, 0xCC));

    PlatformFailNextCall("BCryptHashData", 0);
    EXPECT_THROW(key.GetId(), std::runtime_error);
    // Once this is set the digest works again, and the id returns.
    PlatformFailNextCall(nullptr, 0);
    EXPECT_EQ(key.GetId(), 2555380112u);
}

TEST(KeyInfoTest, GetKeyInfoFillsBothBuffersOrReportsEveryNeededSize)
{
    const KeyInfo key(u"payroll-01", u"abc");  // 10 code units: 20 bytes
    // One row per case: each capacity, whether each buffer pointer is given, the expected return
    // and the sizes afterwards.
    struct Case {
        const char* what;
        uint32_t nameCapacity;
        bool nameData;
        uint32_t keyIdCapacity;
        bool keyIdData;
        int result;
        uint32_t nameSize;
        uint32_t keyIdSize;
    };
    // Both buffers are filled only when both exist and are large enough; each size then becomes
    // the bytes written. Otherwise the call returns 2 and writes nothing. A size whose buffer is
    // null or too small becomes the needed 20 or 16, and one that would fit keeps its capacity, as
    // 64 in "no key id data" and 100 in "only the name short".
    const std::vector<Case> cases = {
        {"room for both", 64, true, 16, true, 0, 20, 16},
        {"exact sizes", 20, true, 16, true, 0, 20, 16},
        {"both one byte short", 19, true, 15, true, 2, 20, 16},
        {"no key id data", 64, true, 16, false, 2, 64, 16},
        {"no name data", 64, false, 16, true, 2, 20, 16},
        {"only the name short", 0, true, 100, true, 2, 20, 100},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> name(64, 0xCC);
        std::vector<uint8_t> keyId(100, 0xCC);
        // keyClass and keyFlags start at -7 so the test can tell whether GetKeyInfo set them.
        EkmKeyInfo info{{c.nameCapacity, c.nameData ? name.data() : nullptr},
                        {c.keyIdCapacity, c.keyIdData ? keyId.data() : nullptr},
                        -7,
                        -7};

        EXPECT_EQ(key.GetKeyInfo(&info), c.result) << c.what;
        EXPECT_EQ(info.name.size, c.nameSize) << c.what;
        EXPECT_EQ(info.keyId.size, c.keyIdSize) << c.what;
        if (c.result == 0) {
            // The 20 bytes cover the UTF-16 name without a terminator.
            EXPECT_EQ(std::memcmp(name.data(), u"payroll-01", 20), 0) << c.what;
            EXPECT_EQ(std::vector<uint8_t>(keyId.begin(), keyId.begin() + 16), kThumbprintOfAbc) << c.what;
            EXPECT_EQ(info.keyClass, 1) << c.what;
            EXPECT_EQ(info.keyFlags, 0) << c.what;
        } else {
            EXPECT_EQ(name, std::vector<uint8_t>(64, 0xCC)) << c.what;
            EXPECT_EQ(keyId, std::vector<uint8_t>(100, 0xCC)) << c.what;
            EXPECT_EQ(info.keyClass, -7) << c.what;
        }
    }
}

TEST(KeyInfoTest, EmptyRecordFillsAnEmptyNameAndTheDigestOfNothing)
{
    std::vector<uint8_t> keyId(16);
    // An empty name needs 0 bytes, so a zero capacity is enough. Name and key id share one buffer,
    // and only the key id writes to it.
    EkmKeyInfo info{{0, keyId.data()}, {16, keyId.data()}, 0, 0};
    EXPECT_EQ(KeyInfo().GetKeyInfo(&info), 0);
    EXPECT_EQ(info.name.size, 0u);
    EXPECT_EQ(keyId, kThumbprintOfEmptyText);
}

TEST(KeyInfoTest, JsonFormKeepsTheThreeFields)
{
    // Validity and a newline inside the public key survive toJson followed by fromJson.
    KeyInfo original(AsymmetricKeyVersion(u"2024-01-01T00:00:00Z", u"payroll", u"line 1\nline 2"));
    KeyInfo copy;
    copy.fromJson(original.toJson());
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetName(), u"payroll");
    EXPECT_EQ(copy.GetPublicKey(), u"line 1\nline 2");
}

class KeyInfoVersionsTest : public ::testing::Test {
protected:
    ModuleStores stores;
    EventRecorder events;
};

TEST_F(KeyInfoVersionsTest, AllVersionsComeInVersionTextOrder)
{
    // Versions come in the map's text order, so "10" sorts between "1" and "2".
    std::vector<KeyInfo> records = KeyInfo::GetAllVersions(keyWithVersions({u"1", u"2", u"10"}, 10));

    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].GetPublicKey(), u"public key 1");
    EXPECT_EQ(records[1].GetPublicKey(), u"public key 10");
    EXPECT_EQ(records[2].GetPublicKey(), u"public key 2");
    for (const KeyInfo& record : records) {
        EXPECT_TRUE(record.IsValid());
        EXPECT_EQ(record.GetName(), u"payroll");
    }
    // An empty response gives an empty list and raises no event.
    EXPECT_TRUE(KeyInfo::GetAllVersions(GetKeyResponse()).empty());
    EXPECT_TRUE(events.events().empty());
}

TEST_F(KeyInfoVersionsTest, AVersionThatIsNotValidEmptiesTheWholeList)
{
    GetKeyResponse response = keyWithVersions({u"1", u"3"}, 3);
    // A default AsymmetricKeyVersion is not valid. A single such version discards the whole list
    // and raises one 2001 event.
    response.keys.emplace(u"2", AsymmetricKeyVersion());

    EXPECT_TRUE(KeyInfo::GetAllVersions(response).empty());
    EXPECT_EQ(events.texts(2001), std::vector<std::string>{kUnparsableKey});
}

TEST_F(KeyInfoVersionsTest, NamedAndLatestVersionsAreLookedUpByTheirText)
{
    GetKeyResponse response = keyWithVersions({u"1", u"2", u"3"}, 3);

    // The latest version is looked up by its number as text, 3 as "3".
    EXPECT_EQ(KeyInfo::ParseLatestKeyVersion(response).GetPublicKey(), u"public key 3");
    EXPECT_EQ(KeyInfo::ParseKeyVersion(response, u"2").GetPublicKey(), u"public key 2");
    EXPECT_TRUE(events.events().empty());

    // A named version that is absent ("7") and a latest version that is absent (4 with only "1")
    // each give the empty, invalid record and one 2001 event.
    KeyInfo missing = KeyInfo::ParseKeyVersion(keyWithVersions({u"1", u"2"}, 2), u"7");
    EXPECT_FALSE(missing.IsValid());
    EXPECT_TRUE(missing.GetName().empty());
    EXPECT_TRUE(missing.GetPublicKey().empty());
    EXPECT_TRUE(KeyInfo::ParseLatestKeyVersion(keyWithVersions({u"1"}, 4)).GetPublicKey().empty());
    EXPECT_EQ(events.texts(2001), (std::vector<std::string>{kUnparsableKey, kUnparsableKey}));
}
