// Each key export's argument checks in their order, one table per export. A failed check answers at
// once: no request reaches the key server and no event is written (an unsupported algorithm excepted).
// Rows marked as going on show where a check lets a call through.
#include <functional>

#include "ExportsFixture.h"

namespace {

// Every record a key export can take, valid as the host passes them: an open session, the thumbprint
// of an existing key, a name, data in, room for data out and a key information record.
struct HostArguments {
    // Only the handle is taken from the session. The thumbprint is copied into this object, so
    // keyIdRecord below points at this copy and not at the fixture's key.
    explicit HostArguments(SessionRecord& session, const Thumbprint& key) : handle(session.handle()), thumbprint(key) {}
    // Copies are refused because keyId, keyName, input, output and info point at this object's own
    // records, and keyIdRecord points at its thumbprint. A copy would keep pointing into the
    // original.
    HostArguments(const HostArguments&) = delete;
    HostArguments& operator=(const HostArguments&) = delete;

    EkmSessionHandle handle;
    Thumbprint thumbprint;
    // This member must stay declared after thumbprint. Members are built in declaration order, and
    // this record takes its size and data from it.
    EkmCountedBuffer keyIdRecord{static_cast<uint32_t>(thumbprint.size()), thumbprint.data()};
    // Rows set this pointer null to test a missing record, and set keyIdRecord.data null to test a
    // record without bytes. These are separate checks with separate rows.
    EkmCountedBuffer* keyId = &keyIdRecord;

    std::u16string name = u"checked";
    // Rows that change the name rebuild this record with nameBuffer from the new text. The default
    // "checked" differs from "checks", the name SetUp caches.
    EkmCountedBuffer nameRecord = nameBuffer(name);
    EkmCountedBuffer* keyName = &nameRecord;
    // Value 1 is the one the tables accept. Algorithm 2 or 0 answers NotSupported, and so does
    // blob type 2 or 0.
    int32_t algorithm = 1;
    int32_t blobType = 1;
    // Derived from the same thumbprint, so KeyInfoByKeyId's unchanged row finds the cached key.
    // Its rows use 0 to get NotFound.
    uint32_t numericKeyId = keyIdOf(thumbprint);

    // Three bytes of valid input. Rows empty it by setting the record's size to 0, or drop its
    // data pointer.
    std::vector<unsigned char> inputBytes = bytesOf("abc");
    EkmCountedBuffer inputRecord = bufferOf(inputBytes);
    EkmCountedBuffer* input = &inputRecord;
    std::vector<unsigned char> outputBytes = std::vector<unsigned char>(4096);
    EkmCountedBuffer outputRecord = bufferOf(outputBytes);
    EkmCountedBuffer* output = &outputRecord;
    // A byte for p to point at in the row that passes n with a non-null p.
    unsigned char extra = 0;
    // A null p with an n of 0 is a pair that encrypt and decrypt accept. An n set without p is
    // refused.
    void* p = nullptr;
    uint32_t n = 0;

    std::vector<char16_t> infoName = std::vector<char16_t>(128);
    Thumbprint infoThumbprint{};
    // The name buffer is given as 256, the byte size of the 128 char16_t in infoName. Rows testing
    // a missing record set info null.
    EkmKeyInfo infoRecord{{256, infoName.data()}, {16, infoThumbprint.data()}, 0, 0};
    EkmKeyInfo* info = &infoRecord;
};

// One table row holds a label, a change applied to otherwise valid arguments, the expected answer,
// the event ids expected in order, and the request count.
struct Case {
    const char* what;
    std::function<void(HostArguments&)> change;
    EkmResult expected;
    // Empty by default, which is what every refused row expects except CreateKey's algorithm rows.
    // Lookups that go on also write none.
    std::vector<uint16_t> events = {};
    // Zero by default. The export and lookup rows that go on without setting it expect their
    // answer to come without any request.
    size_t requests = 0;  // what the key server receives when the call goes on
};

// Used by goes-on rows that test the valid arguments as built.
const auto unchanged = [](HostArguments&) {};

class ArgumentChecksTest : public ExportsTest {
protected:
    // The key is in the key cache, so a call that goes on sends just its own request.
    void SetUp() override { key = startWithCachedKey(session, u"checks"); }

    // Clearing requests and events comes after the arguments are built and changed, so the counts
    // and ids compared cover the export call alone.
    void check(const std::vector<Case>& cases, const std::function<EkmResult(HostArguments&)>& call)
    {
        for (const Case& row : cases) {
            // Failures inside the loop carry the row's label, since all rows share one test.
            SCOPED_TRACE(row.what);
            // Rebuilt for each row, because changes write into the arguments and none may leak
            // into the next row.
            HostArguments arguments(session, key);
            row.change(arguments);
            clearRequests();
            recorder->clear();
            EXPECT_EQ(row.expected, call(arguments));
            EXPECT_EQ(row.requests, moduleRequests().size());
            // Compared as an ordered list, so an extra, missing or reordered event fails the row.
            EXPECT_EQ(row.events, recorder->ids());
        }
    }

    // Passed to startWithCachedKey in SetUp. Its handle is the valid one every row starts from.
    SessionRecord session;
    // Built from 4242. Rows pair its handle with another bad argument. Getting that argument's
    // answer instead of the session's shows that check runs before the session is looked at.
    SessionRecord closed{4242};
    // Filled by SetUp with the cached key's thumbprint. Each row's arguments copy it.
    Thumbprint key{};
};

// The combined rows fix the order: the handle and key id length checks come before the algorithm,
// and the algorithm check comes before the session. No row lets the call go on.
TEST_F(ArgumentChecksTest, CreateKey)
{
    check({{"null handle", [](HostArguments& a) { a.handle = nullptr; }, EkmResult::InvalidArgument},
           {"null handle before the algorithm", [](HostArguments& a) { a.handle = nullptr; a.algorithm = 2; },
            EkmResult::InvalidArgument},
           {"null name", [](HostArguments& a) { a.keyName = nullptr; }, EkmResult::InvalidArgument},
           {"name without data", [](HostArguments& a) { a.nameRecord.data = nullptr; }, EkmResult::InvalidArgument},
           {"null key id", [](HostArguments& a) { a.keyId = nullptr; }, EkmResult::InvalidArgument},
           {"key id without data", [](HostArguments& a) { a.keyIdRecord.data = nullptr; }, EkmResult::InvalidArgument},
           {"key id of 15 bytes before the algorithm", [](HostArguments& a) { a.keyIdRecord.size = 15; a.algorithm = 2; },
            EkmResult::InvalidArgument},
           {"algorithm 2", [](HostArguments& a) { a.algorithm = 2; }, EkmResult::NotSupported, {1004}},
           {"algorithm 0", [](HostArguments& a) { a.algorithm = 0; }, EkmResult::NotSupported, {1004}},
           {"algorithm before the session", [this](HostArguments& a) { a.handle = closed.handle(); a.algorithm = 3; },
            EkmResult::NotSupported, {1004}}},
          [this](HostArguments& a) { return ekm.createKey(a.handle, a.keyName, a.algorithm, 0, a.keyId); });
}

TEST_F(ArgumentChecksTest, DropKey)
{
    // Every row is refused. A drop that goes on is exercised in the create-and-drop tests.
    check({{"null handle", [](HostArguments& a) { a.handle = nullptr; }, EkmResult::InvalidArgument},
           {"null key id", [](HostArguments& a) { a.keyId = nullptr; }, EkmResult::InvalidArgument},
           {"key id without data", [](HostArguments& a) { a.keyIdRecord.data = nullptr; }, EkmResult::InvalidArgument},
           {"key id of 15 bytes", [](HostArguments& a) { a.keyIdRecord.size = 15; }, EkmResult::InvalidArgument}},
          [this](HostArguments& a) { return ekm.dropKey(a.handle, a.keyId); });
}

TEST_F(ArgumentChecksTest, Encrypt)
{
    // A key id of 8 bytes is refused, while one of 20 goes on. The closed-session row answers
    // InvalidArgument, so the p and n check runs before the session. Each row that goes on sends
    // one request and writes 1013.
    check({{"null handle", [](HostArguments& a) { a.handle = nullptr; }, EkmResult::InvalidArgument},
           {"null key id", [](HostArguments& a) { a.keyId = nullptr; }, EkmResult::InvalidArgument},
           {"key id without data", [](HostArguments& a) { a.keyIdRecord.data = nullptr; }, EkmResult::InvalidArgument},
           {"key id of 8 bytes", [](HostArguments& a) { a.keyIdRecord.size = 8; }, EkmResult::InvalidArgument},
           {"null input", [](HostArguments& a) { a.input = nullptr; }, EkmResult::InvalidArgument},
           {"empty input", [](HostArguments& a) { a.inputRecord.size = 0; }, EkmResult::InvalidArgument},
           {"input without data", [](HostArguments& a) { a.inputRecord.data = nullptr; }, EkmResult::InvalidArgument},
           {"null output", [](HostArguments& a) { a.output = nullptr; }, EkmResult::InvalidArgument},
           {"n without p", [](HostArguments& a) { a.n = 1; }, EkmResult::InvalidArgument},
           {"checks before the session", [this](HostArguments& a) { a.handle = closed.handle(); a.n = 1; },
            EkmResult::InvalidArgument},
           {"goes on: neither n nor p", unchanged, EkmResult::Success, {1013}, 1},
           {"goes on: n with p", [](HostArguments& a) { a.n = 1; a.p = &a.extra; }, EkmResult::Success, {1013}, 1},
           {"goes on: a key id of 20 bytes", [](HostArguments& a) { a.keyIdRecord.size = 20; }, EkmResult::Success,
            {1013}, 1}},
          [this](HostArguments& a) { return ekm.encrypt(a.handle, a.keyId, 0, a.p, a.n, a.input, a.output); });
}

TEST_F(ArgumentChecksTest, Decrypt)
{
    // Unlike Encrypt, an empty input passes the export's checks and reaches the server. An n of 7
    // without p is refused as an n of 1 is for Encrypt.
    check({{"null handle", [](HostArguments& a) { a.handle = nullptr; }, EkmResult::InvalidArgument},
           {"null key id", [](HostArguments& a) { a.keyId = nullptr; }, EkmResult::InvalidArgument},
           {"key id of 8 bytes", [](HostArguments& a) { a.keyIdRecord.size = 8; }, EkmResult::InvalidArgument},
           {"null output", [](HostArguments& a) { a.output = nullptr; }, EkmResult::InvalidArgument},
           {"null input", [](HostArguments& a) { a.input = nullptr; }, EkmResult::InvalidArgument},
           {"input without data", [](HostArguments& a) { a.inputRecord.data = nullptr; }, EkmResult::InvalidArgument},
           {"n without p", [](HostArguments& a) { a.n = 7; }, EkmResult::InvalidArgument},
           // An empty input is the server's to refuse: the repository reports it, the export answers 1.
           {"goes on: empty input", [](HostArguments& a) { a.inputRecord.size = 0; }, EkmResult::Failure, {2001}, 1}},
          [this](HostArguments& a) { return ekm.decrypt(a.handle, a.keyId, 0, a.p, a.n, a.input, a.output); });
}

TEST_F(ArgumentChecksTest, ExportKey)
{
    // A null blob with blob type 2 answers InvalidArgument, so the blob check comes first. Blob
    // type 0 with a closed session answers NotSupported, so the type check precedes the session.
    // Unlike CreateKey's algorithm, an unsupported blob type writes no event. The call that goes
    // on writes 1012 and sends no request.
    check({{"null handle", [](HostArguments& a) { a.handle = nullptr; }, EkmResult::InvalidArgument},
           {"null key id", [](HostArguments& a) { a.keyId = nullptr; }, EkmResult::InvalidArgument},
           {"key id of 15 bytes", [](HostArguments& a) { a.keyIdRecord.size = 15; }, EkmResult::InvalidArgument},
           {"null blob", [](HostArguments& a) { a.output = nullptr; }, EkmResult::InvalidArgument},
           {"null blob before the blob type", [](HostArguments& a) { a.output = nullptr; a.blobType = 2; },
            EkmResult::InvalidArgument},
           {"blob type 2", [](HostArguments& a) { a.blobType = 2; }, EkmResult::NotSupported},
           {"blob type 0 before the session", [this](HostArguments& a) { a.handle = closed.handle(); a.blobType = 0; },
            EkmResult::NotSupported},
           {"goes on: blob type 1", unchanged, EkmResult::Success, {1012}}},
          [this](HostArguments& a) { return ekm.exportKey(a.handle, a.keyId, 0, a.blobType, a.output); });
}

TEST_F(ArgumentChecksTest, KeyInfoByKeyId)
{
    // Key id 0 answers NotFound, not InvalidArgument, yet it is still checked after the handle and
    // before the session. The key's own id is answered with no event and no request.
    check({{"null handle", [](HostArguments& a) { a.handle = nullptr; }, EkmResult::InvalidArgument},
           {"null info", [](HostArguments& a) { a.info = nullptr; }, EkmResult::InvalidArgument},
           {"null handle before key id 0", [](HostArguments& a) { a.handle = nullptr; a.numericKeyId = 0; },
            EkmResult::InvalidArgument},
           {"key id 0", [](HostArguments& a) { a.numericKeyId = 0; }, EkmResult::NotFound},
           {"key id 0 before the session", [this](HostArguments& a) { a.handle = closed.handle(); a.numericKeyId = 0; },
            EkmResult::NotFound},
           {"goes on: the key's id", unchanged, EkmResult::Success}},
          [this](HostArguments& a) { return ekm.keyInfoByKeyId(a.handle, a.numericKeyId, a.info); });
}

TEST_F(ArgumentChecksTest, KeyInfoByName)
{
    // The goes-on row switches to "checks", the name SetUp cached, and expects one request and no
    // event.
    check({{"null handle", [](HostArguments& a) { a.handle = nullptr; }, EkmResult::InvalidArgument},
           {"null info", [](HostArguments& a) { a.info = nullptr; }, EkmResult::InvalidArgument},
           {"null name", [](HostArguments& a) { a.keyName = nullptr; }, EkmResult::InvalidArgument},
           {"name without data", [](HostArguments& a) { a.nameRecord.data = nullptr; }, EkmResult::InvalidArgument},
           {"goes on: the key's name", [](HostArguments& a) { a.name = u"checks"; a.nameRecord = nameBuffer(a.name); },
            EkmResult::Success, {}, 1}},
          [this](HostArguments& a) { return ekm.keyInfoByName(a.handle, a.keyName, a.info); });
}

TEST_F(ArgumentChecksTest, KeyInfoByThumb)
{
    // keyId and keyIdRecord carry the thumbprint here. The unchanged row is answered with no
    // request.
    check({{"null handle", [](HostArguments& a) { a.handle = nullptr; }, EkmResult::InvalidArgument},
           {"null info", [](HostArguments& a) { a.info = nullptr; }, EkmResult::InvalidArgument},
           {"null thumbprint", [](HostArguments& a) { a.keyId = nullptr; }, EkmResult::InvalidArgument},
           {"thumbprint without data", [](HostArguments& a) { a.keyIdRecord.data = nullptr; },
            EkmResult::InvalidArgument},
           {"thumbprint of 15 bytes", [](HostArguments& a) { a.keyIdRecord.size = 15; }, EkmResult::InvalidArgument},
           {"goes on: the key's thumbprint", unchanged, EkmResult::Success}},
          [this](HostArguments& a) { return ekm.keyInfoByThumb(a.handle, a.keyId, a.info); });
}

}  // namespace
