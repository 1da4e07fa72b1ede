/*
 * Tests KeyCache against the key cache file in ModuleStores. They check the exact text it writes,
 * what a new KeyCache loads back from that text, how malformed files stop the load, how duplicate
 * names and ids resolve, removal, concurrent adds and the process-wide instance. Each test builds
 * its own ModuleStores, seeded with file text when needed, and hands its keyCacheStore() to a
 * KeyCache. It then reads the file back as text or as parsed JSON. A miss is checked against the
 * empty entry, and EventRecorder catches the event that an unfinished load raises.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <cpprest/json.h>

#include "EventRecorder.h"
#include "KeyCache.h"
#include "ModuleStores.h"
#include "models/KeyCacheEntry.h"
#include "win32/types.h"

namespace {

// Text of event 2000. It is raised whenever a load does not finish, even when entries before the
// broken one were loaded, as the broken-entry test shows.
const char* const kNothingLoaded = "Could not load any Keys from Cache, not an error.";

// Copies the first 16 bytes raw into a GUID, so Data1, Data2 and Data3 take the host's byte order.
// On a little-endian host the bytes 90 01 50 98 become Data1 0x98500190, which is why the text
// form in the first test shows the first three groups reversed. The vector must hold at least 16
// bytes.
GUID guidOfBytes(std::vector<uint8_t> bytes)
{
    GUID guid;
    std::memcpy(&guid, bytes.data(), sizeof(guid));
    return guid;
}

// The same bytes that KeyInfoTest expects as the thumbprint of the public key "abc". Its first
// four bytes read little-endian give 2555380112, the id used with it here.
GUID thumbprintOfAbc()
{
    return guidOfBytes({0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72});
}

// A thumbprint of its own for every seed.
GUID thumbprintOfSeed(uint8_t seed)
{
    // Only the last byte varies, so seeds 0 to 255 give distinct GUIDs; the concurrency test
    // relies on this for its 180 seeds.
    return guidOfBytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, seed});
}

// Builds one entry's JSON with id 1 and public key "pk <name>", so every entry built here shares
// id 1. The thumbprint text goes in verbatim, which lets a test pass one without braces.
std::string entryText(const std::string& name, const std::string& thumbprint)
{
    return R"({"id":1,"name":")" + name + R"(","public_key":"pk )" + name + R"(","thumbprint":")" + thumbprint +
           R"("})";
}

// GUIDs are compared with IsEqualGUID, and a failure message names the entry's id.
void expectEntry(const KeyCacheEntry& entry, const std::u16string& name, uint32_t id, const GUID& thumbprint,
                 const std::u16string& publicKey)
{
    EXPECT_EQ(entry.getName(), name);
    EXPECT_EQ(entry.getId(), id);
    EXPECT_TRUE(IsEqualGUID(entry.getThumbprint(), thumbprint)) << "thumbprint of " << entry.getId();
    EXPECT_EQ(entry.getPublicKey(), publicKey);
}

// A lookup that misses returns this: empty name and key, id 0 and the all-zero GUID.
void expectEmptyEntry(const KeyCacheEntry& entry) { expectEntry(entry, u"", 0, GUID{}, u""); }

}  // namespace

// The file is rewritten on each add as a single line. Entries are sorted by name (audit comes
// before payroll though it was added later), thumbprints are lower case in braces, and an id above
// 2147483647 is written as an unsigned number. A newline in a public key stays the JSON escape \n,
// so no raw line break appears.
TEST(KeyCacheTest, FileIsOneSortedLineWithLowerCaseThumbprintsAndUnsignedIds)
{
    ModuleStores stores;
    KeyCache cache(stores.keyCacheStore());
    cache.add(u"payroll", thumbprintOfAbc(), 2555380112u, u"abc");

    EXPECT_EQ(stores.keyCacheText(),
              R"({"cachedKeys":{"payroll":{"id":2555380112,"name":"payroll","public_key":"abc",)"
              R"("thumbprint":"{98500190-d23c-b04f-d696-3f7d28e17f72}"}}})");

    cache.add(u"audit", thumbprintOfSeed(1), 7, u"line 1\nline 2\n");
    std::string text = stores.keyCacheText();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"("public_key":"line 1\nline 2\n")"), std::string::npos);
    EXPECT_LT(text.find(R"("audit":)"), text.find(R"("payroll":)"));
}

TEST(KeyCacheTest, EntriesComeBackBitForBitAtTheNextStart)
{
    // Ids on both sides of the signed 32-bit boundary, plus 0 and 4294967295, show that a reload
    // gives back the exact unsigned value.
    const std::vector<uint32_t> ids = {0, 1, 2147483647u, 2147483648u, 3000000000u, 4294967295u};
    ModuleStores stores;
    {
        KeyCache cache(stores.keyCacheStore());
        // Names run "keya" to "keyf", one per id; the reloaded cache must find each one both by id
        // and by thumbprint.
        for (size_t i = 0; i < ids.size(); ++i)
            cache.add(u"key" + std::u16string(1, static_cast<char16_t>(u'a' + i)), thumbprintOfSeed(i), ids[i],
                      u"public key");
    }

    KeyCache reloaded(stores.keyCacheStore());
    for (size_t i = 0; i < ids.size(); ++i) {
        std::u16string name = u"key" + std::u16string(1, static_cast<char16_t>(u'a' + i));
        expectEntry(reloaded.GetById(ids[i]), name, ids[i], thumbprintOfSeed(i), u"public key");
        expectEntry(reloaded.GetByThumb(thumbprintOfSeed(i)), name, ids[i], thumbprintOfSeed(i), u"public key");
    }
}

// An id written as -1 reads back as the same 32 bits, 4294967295. 4294967296 does not fit and
// stops the load, so "b" is found neither by id 0 (no truncation) nor by its thumbprint.
TEST(KeyCacheTest, IdsWrittenSignedReadBackAsTheSameBitsAndWiderIdsStopTheLoad)
{
    ModuleStores stores(R"({"cachedKeys":{"a":{"id":-1,"name":"a","public_key":"pk a",)"
                        R"("thumbprint":"{00000000-0000-0000-0000-000000000001}"},)"
                        R"("b":{"id":4294967296,"name":"b","public_key":"pk b",)"
                        R"("thumbprint":"{00000000-0000-0000-0000-000000000002}"}}})");
    KeyCache cache(stores.keyCacheStore());
    EXPECT_EQ(cache.GetById(4294967295u).getName(), u"a");
    expectEmptyEntry(cache.GetById(0));
    EXPECT_TRUE(cache.GetByThumb(guidOfBytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})).getName().empty());
}

TEST(KeyCacheTest, BrokenEntryStopsTheLoadAndLeavesTheFileAtTheNextAdd)
{
    // Entry b's thumbprint has no braces, so the load stops there. Entry a, read before it, stays
    // loaded and c is never loaded.
    ModuleStores stores(R"({"cachedKeys":{"a":)" + entryText("a", "{00000000-0000-0000-0000-00000000000a}") +
                        R"(,"b":)" + entryText("b", "00000000-0000-0000-0000-00000000000b") + R"(,"c":)" +
                        entryText("c", "{00000000-0000-0000-0000-00000000000c}") + "}}");
    EventRecorder events;
    KeyCache cache(stores.keyCacheStore());

    EXPECT_EQ(events.texts(2000), std::vector<std::string>{kNothingLoaded});
    EXPECT_EQ(cache.GetById(1).getName(), u"a");

    // The add writes only the entries held in memory, so b and c leave the file.
    cache.add(u"d", thumbprintOfSeed(4), 4, u"pk d");
    web::json::value cached = web::json::value::parse(stores.keyCacheText()).at(U("cachedKeys"));
    EXPECT_TRUE(cached.has_field(U("a")));
    EXPECT_FALSE(cached.has_field(U("b")));
    EXPECT_FALSE(cached.has_field(U("c")));
    EXPECT_TRUE(cached.has_field(U("d")));
}

TEST(KeyCacheTest, CachedKeysThatAreNoObjectLoadNothing)
{
    // Each text lacks an object under "cachedKeys": it is missing, an array, a string, null, or
    // the root is an array. Each raises the 2000 event once and leaves every lookup empty.
    for (const char* text : {R"({})", R"({"cachedKeys":[]})", R"({"cachedKeys":"payroll"})",
                                   R"({"cachedKeys":null})", R"([1,2])"}) {
        ModuleStores stores(text);
        EventRecorder events;
        KeyCache cache(stores.keyCacheStore());
        EXPECT_EQ(events.texts(2000), std::vector<std::string>{kNothingLoaded}) << text;
        expectEmptyEntry(cache.GetById(0));
        expectEmptyEntry(cache.GetByThumb(GUID{}));
    }
}

// A fresh store has no "cachedKeys"; the first add creates it.
TEST(KeyCacheTest, NewFileGainsCachedKeysWithTheFirstAdd)
{
    ModuleStores stores;
    KeyCache cache(stores.keyCacheStore());
    cache.add(u"payroll", thumbprintOfAbc(), 2555380112u, u"abc");
    EXPECT_TRUE(web::json::value::parse(stores.keyCacheText()).at(U("cachedKeys")).has_field(U("payroll")));
}

// A root member the cache does not own ("owner") survives a rewrite. Entries are written back with
// their own fields only, so "comment" in entry a is lost.
TEST(KeyCacheTest, OtherRootMembersStayAndExtraEntryMembersGo)
{
    ModuleStores stores(R"({"cachedKeys":{"a":{"comment":"mine","id":1,"name":"a","public_key":"pk a",)"
                        R"("thumbprint":"{00000000-0000-0000-0000-00000000000a}"}},"owner":{"team":"db"}})");
    KeyCache cache(stores.keyCacheStore());
    EXPECT_EQ(cache.GetById(1).getPublicKey(), u"pk a");

    cache.add(u"b", thumbprintOfSeed(2), 2, u"pk b");
    web::json::value root = web::json::value::parse(stores.keyCacheText());
    EXPECT_EQ(root.at(U("owner")).serialize(), R"({"team":"db"})");
    EXPECT_FALSE(root.at(U("cachedKeys")).at(U("a")).has_field(U("comment")));
}

// With an array root the add throws because "cachedKeys" cannot be set. The entry is already in
// memory, so lookups still find it, and the file keeps its text.
TEST(KeyCacheTest, ArrayRootKeepsAddedEntriesInMemoryOnly)
{
    ModuleStores stores("[1,2]");
    KeyCache cache(stores.keyCacheStore());

    EXPECT_THROW(cache.add(u"payroll", thumbprintOfAbc(), 2555380112u, u"abc"), std::exception);
    EXPECT_EQ(stores.keyCacheText(), "[1,2]");
    EXPECT_EQ(cache.GetById(2555380112u).getName(), u"payroll");
}

// Blanking the file to "{}" shows that the second add still writes: the first payroll entry comes
// back into the file. The second entry for the same name is dropped, so its id 9 is not found.
TEST(KeyCacheTest, FirstEntryPerNameStaysAndTheFileIsWrittenAllTheSame)
{
    ModuleStores stores;
    KeyCache cache(stores.keyCacheStore());
    cache.add(u"payroll", thumbprintOfAbc(), 2555380112u, u"abc");
    stores.writeKeyCacheText("{}");

    cache.add(u"payroll", thumbprintOfSeed(9), 9, u"version 2");
    expectEntry(cache.GetById(2555380112u), u"payroll", 2555380112u, thumbprintOfAbc(), u"abc");
    expectEmptyEntry(cache.GetById(9));
    EXPECT_NE(stores.keyCacheText().find("2555380112"), std::string::npos);
}

// Both names carry id 42. GetById answers with alpha, the first in name order, not zeta, the first
// added.
TEST(KeyCacheTest, SharedIdAnswersWithTheFirstNameInOrder)
{
    ModuleStores stores;
    KeyCache cache(stores.keyCacheStore());
    cache.add(u"zeta", thumbprintOfSeed(1), 42, u"pk zeta");
    cache.add(u"alpha", thumbprintOfSeed(2), 42, u"pk alpha");
    EXPECT_EQ(cache.GetById(42).getName(), u"alpha");
}

// Removing a name that was never added does nothing. Removing the last entry leaves an empty
// "cachedKeys" object, and a removed name can be added again.
TEST(KeyCacheTest, RemoveForgetsTheNameInMemoryAndInTheFile)
{
    ModuleStores stores;
    KeyCache cache(stores.keyCacheStore());
    cache.add(u"payroll", thumbprintOfAbc(), 2555380112u, u"abc");
    cache.add(u"audit", thumbprintOfSeed(1), 7, u"pk audit");

    cache.remove(u"payroll");
    cache.remove(u"never cached");
    expectEmptyEntry(cache.GetById(2555380112u));
    expectEmptyEntry(cache.GetByThumb(thumbprintOfAbc()));
    EXPECT_EQ(stores.keyCacheText().find("payroll"), std::string::npos);
    EXPECT_EQ(cache.GetById(7).getName(), u"audit");

    cache.remove(u"audit");
    EXPECT_EQ(stores.keyCacheText(), R"({"cachedKeys":{}})");
    cache.add(u"payroll", thumbprintOfSeed(3), 3, u"new payroll");
    EXPECT_EQ(cache.GetById(3).getPublicKey(), u"new payroll");
}

// Ids are t*1000+k+2147483648, all distinct and above the signed range; thread 11, key 14 gives
// 2147494662. Seeds t*15+k run from 0 to 179, inside uint8_t, so every thumbprint differs. The
// file must end with all 180 entries and reload them.
TEST(KeyCacheTest, ConcurrentAddsAndLookupsLeaveEveryEntryInAValidFile)
{
    constexpr int kThreads = 12;
    constexpr int kKeysPerThread = 15;
    ModuleStores stores;
    KeyCache cache(stores.keyCacheStore());

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, t] {
            for (int k = 0; k < kKeysPerThread; ++k) {
                uint32_t id = static_cast<uint32_t>(t * 1000 + k) + 2147483648u;
                // Names run from key-A-a to key-L-o, one per thread and key.
                std::u16string name = u"key-" + std::u16string(1, static_cast<char16_t>(u'A' + t)) + u"-" +
                                      std::u16string(1, static_cast<char16_t>(u'a' + k));
                cache.add(name, thumbprintOfSeed(static_cast<uint8_t>(t * kKeysPerThread + k)), id, u"pk");
                EXPECT_EQ(cache.GetById(id).getName(), name);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    web::json::value cached = web::json::value::parse(stores.keyCacheText()).at(U("cachedKeys"));
    EXPECT_EQ(cached.size(), static_cast<size_t>(kThreads * kKeysPerThread));
    KeyCache reloaded(stores.keyCacheStore());
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeysPerThread; ++k)
            EXPECT_FALSE(reloaded.GetById(static_cast<uint32_t>(t * 1000 + k) + 2147483648u).getName().empty());
}

// Initialize builds the process-wide instance from the file. A second Initialize replaces it, and
// the new one loads the same entry; Destroy then leaves GetInstance returning null.
TEST(KeyCacheTest, ProcessWideCacheIsReplacedByInitializeAndReleasedByDestroy)
{
    ModuleStores stores(R"({"cachedKeys":{"a":)" + entryText("a", "{00000000-0000-0000-0000-00000000000a}") + "}}");
    KeyCache::Initialize(stores.keyCacheStore());
    KeyCache* first = KeyCache::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetById(1).getName(), u"a");

    KeyCache::Initialize(stores.keyCacheStore());
    ASSERT_NE(KeyCache::GetInstance(), nullptr);
    EXPECT_EQ(KeyCache::GetInstance()->GetById(1).getName(), u"a");
    KeyCache::Destroy();
    EXPECT_EQ(KeyCache::GetInstance(), nullptr);
}
