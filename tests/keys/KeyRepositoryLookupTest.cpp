// Tests KeyRepository's lookups over FakeKeyServer and a KeyCache, through the
// RepositoryOverFakeServer fixture, checking the exact requests, the events and what gets cached.
// A lookup by id or thumbprint first asks the cache. On a miss it lists the names, reads each
// listed key in turn until a version matches, and caches the match. A lookup by name sends one
// read, with an optional version suffix, and each lookup sets lookupFailed to say whether an empty
// answer means no such key or no answer. The Crypto++ macro must come before md5.h because it
// gates the Weak namespace that holds MD5.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cryptopp/md5.h>

#include "KeyInfo.h"
#include "RepositoryOverFakeServer.h"
#include "api/KestromAuthenticationException.h"
#include "platform_test_controls.h"
#include "utils/TextConversion.h"
#include "win32/types.h"

namespace {

// Two different public key texts whose key ids are equal (their digests share the first four
// bytes); found by a birthday search over a few ten thousand texts.
std::pair<std::u16string, std::u16string> publicKeysSharingAnId()
{
    // The search is deterministic, so the same pair comes back every run, with the earlier text
    // first. It must end by 2^32+1 texts, since there are only 2^32 ids.
    std::unordered_map<uint32_t, std::string> seen;
    for (int i = 0;; ++i) {
        std::string text = "public key " + std::to_string(i);
        CryptoPP::Weak::MD5 md5;
        uint8_t digest[16];
        md5.CalculateDigest(digest, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        uint32_t id;
        // Takes the first four digest bytes in host order; the tests rely on idOf giving both
        // texts the same value.
        std::memcpy(&id, digest, sizeof(id));
        auto inserted = seen.emplace(id, text);
        if (!inserted.second) return {toUtf16(inserted.first->second), toUtf16(text)};
    }
}

// Versions "1" to "count" of one key, each with its own public key.
std::map<std::u16string, std::u16string> versionsOf(const std::u16string& name, int count)
{
    // Keys are text, so with 12 versions the map order is "1", "10", "11", "12", "2" up to "9".
    std::map<std::u16string, std::u16string> versions;
    for (int v = 1; v <= count; ++v) {
        std::u16string text = toUtf16(std::to_string(v));
        versions.emplace(text, name + u" version " + text);
    }
    return versions;
}

using KeyRepositoryLookupTest = RepositoryOverFakeServer;

}  // namespace

TEST_F(KeyRepositoryLookupTest, CacheHitSendsNothingAndAnswersWithAnInvalidRecord)
{
    // A cache hit returns the cached record, which is not valid, and sends no request; a client is
    // still made for each of the two lookups.
    cache.add(u"payroll", thumbprintOf(u"cached pk"), idOf(u"cached pk"), u"cached pk");
    events.clear();

    for (KeyInfo key : {repository.GetById(&session, idOf(u"cached pk"), lookupFailed),
                        repository.GetByThumb(&session, thumbprintOf(u"cached pk"), lookupFailed)}) {
        EXPECT_FALSE(key.IsValid());
        EXPECT_EQ(key.GetName(), u"payroll");
        EXPECT_EQ(key.GetPublicKey(), u"cached pk");
    }
    EXPECT_TRUE(server.requests.empty());
    EXPECT_EQ(server.clientsMade, 2);
    EXPECT_TRUE(events.events().empty());
}

TEST_F(KeyRepositoryLookupTest, CacheEntryWithoutPublicKeyCountsAsAMiss)
{
    // A cached entry with an empty public key is ignored, and the walk runs as on a miss.
    cache.add(u"payroll", thumbprintOf(u""), idOf(u""), u"");
    server.addKey(u"payroll", {{u"1", u"real pk"}});

    KeyInfo key = repository.GetById(&session, idOf(u"real pk"), lookupFailed);
    EXPECT_TRUE(key.IsValid());
    EXPECT_EQ(server.requests, (std::vector<std::string>{"LIST", "GET payroll"}));
}

TEST_F(KeyRepositoryLookupTest, WalkReadsListedKeysInOrderUntilTheMatchAndCachesIt)
{
    server.addKey(u"alpha", versionsOf(u"alpha", 3));
    server.addKey(u"beta", versionsOf(u"beta", 12));
    server.addKey(u"gamma", versionsOf(u"gamma", 1));
    const std::u16string wanted = u"beta version 11";

    KeyInfo byId = repository.GetById(&session, idOf(wanted), lookupFailed);
    EXPECT_TRUE(byId.IsValid());
    EXPECT_EQ(byId.GetName(), u"beta");
    EXPECT_EQ(byId.GetPublicKey(), wanted);
    // The walk stops at beta and never reads gamma; each request leaves one trace with
    // apiResult=0.
    EXPECT_EQ(server.requests, (std::vector<std::string>{"LIST", "GET alpha", "GET beta"}));
    EXPECT_EQ(traces(), (std::vector<std::string>{"KeyRepository::GetById:listKeys apiResult=0",
                                                  "KeyRepository::GetAllByName apiResult=0",
                                                  "KeyRepository::GetAllByName apiResult=0"}));
    EXPECT_TRUE(errors().empty());

    KeyCacheEntry cached = cache.GetById(idOf(wanted));
    EXPECT_EQ(cached.getName(), u"beta");
    EXPECT_EQ(cached.getPublicKey(), wanted);
    EXPECT_TRUE(IsEqualGUID(cached.getThumbprint(), thumbprintOf(wanted)));

    server.requests.clear();
    // Gamma is not cached, so the walk runs again from the top and reads alpha and beta once more.
    KeyInfo byThumb = repository.GetByThumb(&session, thumbprintOf(u"gamma version 1"), lookupFailed);
    EXPECT_EQ(byThumb.GetName(), u"gamma");
    EXPECT_EQ(server.requests, (std::vector<std::string>{"LIST", "GET alpha", "GET beta", "GET gamma"}));
    EXPECT_EQ(cache.GetByThumb(thumbprintOf(u"gamma version 1")).getName(), u"gamma");
}

TEST_F(KeyRepositoryLookupTest, LookupByIdVisitsAKeysVersionsLastToFirst)
{
    // Versions 2 and 10 share the id; visiting 9, 8, ..., 2, 12, 11, 10, 1 meets version 2 first.
    auto shared = publicKeysSharingAnId();
    // With 12 versions, "10" to "12" come before "2" in the map. Since both colliding versions
    // share an id, only the visiting order decides which one is returned.
    std::map<std::u16string, std::u16string> versions = versionsOf(u"payroll", 12);
    versions[u"2"] = shared.first;
    versions[u"10"] = shared.second;
    server.addKey(u"payroll", versions);

    EXPECT_EQ(repository.GetById(&session, idOf(shared.first), lookupFailed).GetPublicKey(), shared.first);
}

TEST_F(KeyRepositoryLookupTest, KeyListedFirstWinsWhenTwoKeysShareAnId)
{
    auto shared = publicKeysSharingAnId();
    server.addKey(u"second", {{u"1", shared.first}});
    server.addKey(u"first", {{u"1", shared.second}});
    // This reorders the list against the order of addKey; the walk stops at the first listed match
    // without reading "second".
    server.listedNames = {u"first", u"second"};

    KeyInfo key = repository.GetById(&session, idOf(shared.first), lookupFailed);
    EXPECT_EQ(key.GetName(), u"first");
    EXPECT_EQ(key.GetPublicKey(), shared.second);
    EXPECT_EQ(server.requests, (std::vector<std::string>{"LIST", "GET first"}));
}

TEST_F(KeyRepositoryLookupTest, UnreadableKeyIsSkippedAfterItsOwnEvent)
{
    server.addKey(u"broken", versionsOf(u"broken", 1));
    server.addKey(u"payroll", versionsOf(u"payroll", 2));
    // The refused read raises its own 2001 event, then the walk goes on to payroll, and the match
    // is still cached.
    server.refused.insert("GET broken");

    KeyInfo key = repository.GetByThumb(&session, thumbprintOf(u"payroll version 2"), lookupFailed);
    EXPECT_EQ(key.GetName(), u"payroll");
    EXPECT_EQ(errors(), std::vector<std::string>{"Getting All Keys By Name Error: refused: GET broken"});
    EXPECT_EQ(cache.GetByThumb(thumbprintOf(u"payroll version 2")).getName(), u"payroll");
}

TEST_F(KeyRepositoryLookupTest, FailedListEmptyListAndNoMatchGiveTheEmptyRecord)
{
    // A refused list gives the empty record, one event and a trace with apiResult=-1, for lookups
    // both by id and by thumbprint.
    server.refused.insert("LIST");
    EXPECT_TRUE(repository.GetById(&session, 5, lookupFailed).GetPublicKey().empty());
    EXPECT_EQ(server.requests, std::vector<std::string>{"LIST"});
    EXPECT_EQ(errors(), std::vector<std::string>{"Error Getting Key By ID: refused: LIST"});
    EXPECT_EQ(traces(), std::vector<std::string>{"KeyRepository::GetById:listKeys apiResult=-1"});
    EXPECT_TRUE(repository.GetByThumb(&session, GUID{}, lookupFailed).GetPublicKey().empty());
    EXPECT_EQ(errors().back(), "Error Getting Key By Thumbprint: refused: LIST");

    server.refused.clear();
    events.clear();
    // An empty list, and a walk that reads every key without a match, give the empty record
    // without any event. The file stays "{}" because nothing was added.
    KeyInfo nothingListed = repository.GetByThumb(&session, thumbprintOf(u"anything"), lookupFailed);
    EXPECT_FALSE(nothingListed.IsValid());
    EXPECT_TRUE(nothingListed.GetName().empty());

    server.addKey(u"payroll", versionsOf(u"payroll", 3));
    EXPECT_TRUE(repository.GetById(&session, idOf(u"no such pk"), lookupFailed).GetName().empty());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(stores.keyCacheText(), "{}");
}

TEST_F(KeyRepositoryLookupTest, OtherVersionOfACachedKeyIsFoundButTheCacheKeepsTheFirst)
{
    server.addKey(u"payroll", versionsOf(u"payroll", 2));
    ASSERT_TRUE(repository.GetById(&session, idOf(u"payroll version 1"), lookupFailed).IsValid());
    server.requests.clear();

    // The cache keeps the first entry per name, so version 2 is never cached, and each lookup of
    // it lists and reads again.
    KeyInfo second = repository.GetById(&session, idOf(u"payroll version 2"), lookupFailed);
    EXPECT_EQ(second.GetPublicKey(), u"payroll version 2");
    EXPECT_EQ(server.requests, (std::vector<std::string>{"LIST", "GET payroll"}));
    EXPECT_EQ(cache.GetById(idOf(u"payroll version 1")).getName(), u"payroll");
    EXPECT_TRUE(cache.GetById(idOf(u"payroll version 2")).getName().empty());
}

TEST_F(KeyRepositoryLookupTest, VersionSuffixSelectsTheVersionAsStoiReadsIt)
{
    server.addKey(u"payroll", versionsOf(u"payroll", 7));
    struct Case {
        std::u16string suffix;
        std::u16string publicKey;  // empty: the empty record
        std::string error;         // the one event 2001, if any
    };
    // The text after "?version=" is read as std::stoi reads it. Leading spaces, a sign and zeros
    // are accepted, and reading stops at the first non-digit, so "3x" selects 3 and "1?version=2"
    // selects 1. A number with no such version gives the parse event. Text with no leading number,
    // or beyond int range, gives the exception event. The single read names the key together with
    // its suffix.
    const std::vector<Case> cases = {
        {u"007", u"payroll version 7", ""},
        {u"+5", u"payroll version 5", ""},
        {u" 5", u"payroll version 5", ""},
        {u"3x", u"payroll version 3", ""},
        {u"1?version=2", u"payroll version 1", ""},
        {u"-1", u"", "Unable to parse Asymmetric Key - contact support"},
        {u"9", u"", "Unable to parse Asymmetric Key - contact support"},
        {u"", u"", "Exception GetByName Key: invalid stoi argument"},
        {u"x5", u"", "Exception GetByName Key: invalid stoi argument"},
        {u"2147483648", u"", "Exception GetByName Key: stoi argument out of range"},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        events.clear();
        const std::u16string name = u"payroll?version=" + c.suffix;

        KeyInfo key = repository.GetLatestByName(&session, name, lookupFailed);
        EXPECT_EQ(key.GetPublicKey(), c.publicKey) << toUtf8(name);
        EXPECT_EQ(key.IsValid(), !c.publicKey.empty()) << toUtf8(name);
        EXPECT_EQ(server.requests, std::vector<std::string>{"GET " + toUtf8(name)});
        EXPECT_EQ(errors(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << toUtf8(name);
    }
}

TEST_F(KeyRepositoryLookupTest, NameWithoutSuffixGivesTheLatestAndAllByNameEveryVersion)
{
    server.addKey(u"payroll", versionsOf(u"payroll", 3));
    EXPECT_EQ(repository.GetLatestByName(&session, u"payroll", lookupFailed).GetPublicKey(), u"payroll version 3");
    // GetAllByName returns all three versions even when the name carries a suffix.
    EXPECT_EQ(repository.GetAllByName(&session, u"payroll?version=2", lookupFailed).size(), 3u);

    // A refused read gives empty results and one event per call, each with its own text.
    server.refused.insert("GET payroll");
    EXPECT_TRUE(repository.GetLatestByName(&session, u"payroll", lookupFailed).GetPublicKey().empty());
    EXPECT_TRUE(repository.GetAllByName(&session, u"payroll", lookupFailed).empty());
    EXPECT_EQ(errors(), (std::vector<std::string>{"Error Getting Latest Key By Name: refused: GET payroll",
                                                  "Getting All Keys By Name Error: refused: GET payroll"}));
}

TEST_F(KeyRepositoryLookupTest, RefusedLoginIsLoggedOnceOrTwiceAndPassedOn)
{
    server.addKey(u"payroll", versionsOf(u"payroll", 1));
    // A refused login on the list is logged once and rethrown.
    server.refusedLogins.insert("LIST");
    EXPECT_THROW(repository.GetById(&session, 1, lookupFailed), KestromAuthenticationException);
    EXPECT_EQ(errors(), std::vector<std::string>{"KestromAuthenticationException: " + loginRefusedText});

    // A refused login on a key's read during a thumbprint walk is logged twice before it reaches
    // the caller.
    server.refusedLogins = {"GET payroll"};
    events.clear();
    EXPECT_THROW(repository.GetByThumb(&session, GUID{}, lookupFailed), KestromAuthenticationException);
    EXPECT_EQ(errors(), (std::vector<std::string>{"KestromAuthenticationException: " + loginRefusedText,
                                                  "KestromAuthenticationException: " + loginRefusedText}));

    events.clear();
    EXPECT_THROW(repository.GetLatestByName(&session, u"payroll", lookupFailed), KestromAuthenticationException);
    EXPECT_EQ(errors(), std::vector<std::string>{"KestromAuthenticationException: " + loginRefusedText});
}

TEST_F(KeyRepositoryLookupTest, FailedDigestIsReportedLikeAnyOtherException)
{
    server.addKey(u"payroll", versionsOf(u"payroll", 1));
    const uint32_t id = idOf(u"payroll version 1");
    // The failing digest turns the walk's comparison into an exception. The lookup catches it,
    // raises an event starting "Exception GetById Key: ", sets lookupFailed and caches nothing.
    PlatformFailNextCall("BCryptOpenAlgorithmProvider", 0);

    lookupFailed = false;
    EXPECT_TRUE(repository.GetById(&session, id, lookupFailed).GetName().empty());
    EXPECT_TRUE(lookupFailed) << "the walk could not compare the key";
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Exception GetById Key: ", 0), 0u);
    EXPECT_EQ(stores.keyCacheText(), "{}");
}

// A lookup that finds nothing tells a key that the server does not hold (a 404, no such version, no
// match in the whole walk) from one that it could not complete: any other refusal, no answer at all.
TEST_F(KeyRepositoryLookupTest, AnEmptyAnswerSaysWhetherTheServerHoldsNoSuchKeyOrCouldNotBeAsked)
{
    server.addKey(u"audit", versionsOf(u"audit", 1));
    server.addKey(u"payroll", versionsOf(u"payroll", 2));
    using LookUp = std::function<bool()>;  // true when it found something
    // Each maker returns a closure that captures the fixture by reference and its name or public
    // key by value.
    const auto byName = [&](std::u16string name) -> LookUp {
        return [&, name] { return !repository.GetLatestByName(&session, name, lookupFailed).GetName().empty(); };
    };
    const auto allByName = [&](std::u16string name) -> LookUp {
        return [&, name] { return !repository.GetAllByName(&session, name, lookupFailed).empty(); };
    };
    const auto byThumb = [&](std::u16string pk) -> LookUp {
        return [&, pk] { return !repository.GetByThumb(&session, thumbprintOf(pk), lookupFailed).GetName().empty(); };
    };
    const auto byId = [&](std::u16string pk) -> LookUp {
        return [&, pk] { return !repository.GetById(&session, idOf(pk), lookupFailed).GetName().empty(); };
    };
    const std::u16string unknown = u"no key has this public key";

    const struct {
        std::string what;
        std::string request;  // the request that the server refuses
        LookUp lookUp;
    } refusals[] = {
        {"by name", "GET payroll", byName(u"payroll")},
        {"all by name", "GET payroll", allByName(u"payroll")},
        {"by thumbprint, the list", "LIST", byThumb(unknown)},
        {"by id, a listed key's read", "GET audit", byId(unknown)},
    };
    for (const auto& refusal : refusals) {
        // Each refusal is tried with statuses 400, 503, 0 (no answer) and 404, and only 404 counts
        // as answered. lookupFailed is first set to the opposite of the expected value, so the
        // check proves the lookup wrote it.
        for (const int status : {400, 503, 0, 404}) {
            SCOPED_TRACE(refusal.what + ", status " + std::to_string(status));
            server.refused = {refusal.request};
            server.refusalStatus = status;
            const bool failed = status != 404;
            lookupFailed = !failed;
            EXPECT_FALSE(refusal.lookUp());
            EXPECT_EQ(lookupFailed, failed);
        }
    }
    server.refused.clear();

    // "gone" is listed but never added, so its read answers 404 during every walk, which counts as
    // answered rather than failed.
    server.listedNames.push_back(u"gone");  // listed, but its read answers 404
    const std::pair<std::string, LookUp> answered[] = {
        {"by name, no such key", byName(u"absent")},
        {"by name, no such version", byName(u"payroll?version=9")},
        {"by name, a version text that names no number", byName(u"payroll?version=x")},
        {"all by name, no such key", allByName(u"absent")},
        {"by thumbprint, no match", byThumb(unknown)},
        {"by id, no match", byId(unknown)},
    };
    for (const auto& [what, lookUp] : answered) {
        SCOPED_TRACE(what);
        lookupFailed = true;
        EXPECT_FALSE(lookUp());
        EXPECT_FALSE(lookupFailed);
    }

    // A key that could not be read does not matter once another one matches; nor does the server
    // once the cache knows the key.
    server.refused = {"GET audit"};
    server.refusalStatus = 503;
    // Order matters: the thumbprint lookup caches payroll version 2, so the id lookup after it is
    // answered from the cache with no request.
    const std::pair<std::string, LookUp> found[] = {
        {"on the server", byThumb(u"payroll version 2")},
        {"in the cache", byId(u"payroll version 2")},
    };
    for (const auto& [what, lookUp] : found) {
        SCOPED_TRACE(what);
        lookupFailed = true;
        EXPECT_TRUE(lookUp());
        EXPECT_FALSE(lookupFailed);
    }
}

TEST(KeyRepositoryCacheFailureTest, AKeyFoundOnTheServerIsReturnedEvenWhenTheCacheCannotSave)
{
    // A key_cache.json whose root is an array loads (nothing cached) but cannot take "cachedKeys".
    ModuleStores stores("[1,2]");
    EventRecorder events;
    KeyCache cache{stores.keyCacheStore()};
    FakeKeyServer server;
    // The repository takes the cache and the server, which acts as its client factory.
    KeyRepository repository{&cache, &server};
    Session session{1, u"role", u"secret"};
    bool lookupFailed = true;
    server.addKey(u"payroll", {{u"1", u"real pk"}});
    events.clear();

    // The add inside the lookup throws, is caught and is reported with an event starting
    // "Exception GetByThumb Key: ". The found record is still returned, the id lookup also returns
    // the key, and the file keeps its text.
    KeyInfo byThumb = repository.GetByThumb(&session, thumbprintOf(u"real pk"), lookupFailed);
    EXPECT_TRUE(byThumb.IsValid());
    EXPECT_EQ(byThumb.GetName(), u"payroll");
    KeyInfo byId = repository.GetById(&session, idOf(u"real pk"), lookupFailed);
    EXPECT_EQ(byId.GetPublicKey(), u"real pk");

    const std::vector<std::string> errors = events.texts(2001);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().rfind("Exception GetByThumb Key: ", 0), 0u) << errors.front();
    EXPECT_EQ(stores.keyCacheText(), "[1,2]");
}
