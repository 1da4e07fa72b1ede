// The key information exports tell a key that is not there (4) from a lookup that could not be
// completed (1): a database told "not found" while the key server was only out of reach or refusing
// may lead an operator to create or drop keys for nothing. "Not found" needs the server's own word:
// a 404, or answers in which no key or version matches. Any other refusal, or a retry budget spent,
// fails the lookup. Either way the repository's event says why.
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "FaultFixture.h"
#include "ReservedPort.h"

namespace {

class LookupFailureTest : public FaultTest {};

TEST_F(LookupFailureTest, ARefusalOtherThan404FailsTheLookupAndA404FindsNothing)
{
    loadOver(server.baseUrl());
    SessionRecord session = openSession();
    readyKey(session, "payroll");
    const Thumbprint unknown = thumbprintOf("no key has this public key");
    const struct {
        const char* what;
        std::string fault;  // method and path prefix of the request that the server refuses
        std::function<KeyInformation()> lookup;
    } lookups[] = {
        {"by name", R"("method":"GET","path_prefix":"/v1/ferrow/keys/payroll")",
         [&] { return keyInfoByName(session, u"payroll"); }},
        {"by thumbprint, the list", R"("method":"LIST","path_prefix":"/v1/ferrow/keys")",
         [&] { return keyInfoByThumb(session, unknown); }},
        {"by id, a listed key's read", R"("method":"GET","path_prefix":"/v1/ferrow/keys/payroll")",
         [&] { return keyInfoByKeyId(session, keyIdOf(unknown)); }},
    };
    for (const auto& lookup : lookups) {
        for (const int status : {400, 401, 422, 404}) {
            SCOPED_TRACE(std::string(lookup.what) + ", status " + std::to_string(status));
            addFault("{" + lookup.fault + R"(,"status":)" + std::to_string(status) +
                     R"(,"body":{"errors":"refused by the test"}})");
            const EkmResult expected = status == 404 ? EkmResult::NotFound : EkmResult::Failure;
            EXPECT_EQ(expected, lookup.lookup().result);
            EXPECT_EQ(0u, server.faults().size()) << "the refusal was met";
            EXPECT_TRUE(tracesStartingWith(retryingTrace).empty());
            EXPECT_EQ((std::vector<uint16_t>{2001}), eventIdsWithoutTraces()) << "the repository's event, no other";
            clearLogs();
        }
    }
    EXPECT_EQ(EkmResult::NotFound, keyInfoByName(session, u"absent").result);
    EXPECT_EQ(EkmResult::NotFound, keyInfoByThumb(session, unknown).result);
    EXPECT_EQ(EkmResult::NotFound, keyInfoByKeyId(session, keyIdOf(unknown)).result);
}

// The one case here that waits out the real budget: nothing listens where the key server should be.
// The three lookups run at once, so the case waits for one budget rather than three.
TEST_F(LookupFailureTest, SlowLookupsWhileTheServerIsDownFailAfterTheBudgetInsteadOfFindingNothing)
{
    ReservedPort down;
    loadOver(down.url());
    SessionRecord session = openSession();
    const Thumbprint unknown = thumbprintOf("no key has this public key");

    auto name = std::async(std::launch::async, [&] { return keyInfoByName(session, u"payroll").result; });
    auto thumbprint = std::async(std::launch::async, [&] { return keyInfoByThumb(session, unknown).result; });
    auto keyId = std::async(std::launch::async, [&] { return keyInfoByKeyId(session, keyIdOf(unknown)).result; });
    EXPECT_EQ(EkmResult::Failure, name.get());
    EXPECT_EQ(EkmResult::Failure, thumbprint.get());
    EXPECT_EQ(EkmResult::Failure, keyId.get());

    EXPECT_EQ(3u, tracesStartingWith(givenUpTrace).size()) << "each lookup spent its budget";
    EXPECT_EQ((std::vector<uint16_t>{2001, 2001, 2001}), eventIdsWithoutTraces());
}

}  // namespace
