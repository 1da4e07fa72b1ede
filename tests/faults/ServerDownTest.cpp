// A key server that is down when the module loads: start-up reads only the module's own files, so it
// succeeds, and sessions open; the first key call meets refused connections until its 30-second budget
// is spent and fails cleanly. A key server started later on the same address serves the next call.
// The server started later is a new one: it has no keys and knows no token, so the module's session
// logs in to it afresh and the key is created after the restart. What the case shows is the module's
// side: nothing of the failed call lingers in it.
#include <cstring>

#include "FaultFixture.h"
#include "ReservedPort.h"

namespace {

TEST_F(FaultTest, SlowServerDownAtLoadFailsTheFirstCallAfterItsBudgetAndARestartedOneServes)
{
    ReservedPort down;
    loadOver(down.url());
    EXPECT_TRUE(recorder->withId(1000).empty()) << "start-up succeeded without the server";
    SessionRecord session = openSession();

    std::u16string name = u"payroll";
    EkmCountedBuffer keyName = nameBuffer(name);
    Thumbprint untouched;
    untouched.fill(0xEE);
    EkmCountedBuffer keyId = bufferOf(untouched);
    EXPECT_EQ(EkmResult::Failure, ekm.createKey(session.handle(), &keyName, 1, 0, &keyId));
    EXPECT_EQ(16u, keyId.size);
    Thumbprint expectedUntouched;
    expectedUntouched.fill(0xEE);
    EXPECT_EQ(expectedUntouched, untouched) << "no thumbprint is written for a key that was not created";

    EXPECT_EQ((std::vector<uint16_t>{2001, 1006}), eventIdsWithoutTraces());
    const std::vector<std::string> errors = recorder->texts(2001);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].find("Error Creating Key: ")) << errors[0];
    EXPECT_GT(errors[0].size(), std::strlen("Error Creating Key: ")) << "the transport's failure is named";
    EXPECT_EQ(10u, tracesStartingWith(retryingTrace).size());
    const std::vector<std::string> givenUp = tracesStartingWith(givenUpTrace);
    ASSERT_EQ(1u, givenUp.size());
    EXPECT_GE(elapsedMsOf(givenUp[0]), 30000);
    EXPECT_NE(std::string::npos, givenUp[0].find(" url=" + down.url() + "/v1/ferrow/keys/payroll")) << givenUp[0];
    EXPECT_TRUE(tracesStartingWith(loginNeededTrace).empty()) << "no answer ever came";

    down.release();
    KeyServerProcess::Options options = serverOptions();
    options.arguments = {"--listen", down.url()};
    KeyServerProcess restarted(options);
    ASSERT_EQ(down.url(), restarted.baseUrl());
    recorder->clear();

    const Thumbprint key = createKey(session, u"payroll");
    std::vector<std::string> lines;
    const web::json::value requests = restarted.requests();
    for (const web::json::value& request : requests.as_array()) {
        lines.push_back(request.at("method").as_string() + " " + request.at("path").as_string());
    }
    EXPECT_EQ((std::vector<std::string>{"POST /v1/ferrow/keys/payroll", "POST /v1/auth/sentrel/login",
                                        "POST /v1/ferrow/keys/payroll", "GET /v1/ferrow/keys/payroll"}),
              lines);
    EXPECT_EQ((std::vector<uint16_t>{1010}), eventIdsWithoutTraces());
    EXPECT_TRUE(tracesStartingWith(retryingTrace).empty());
    EXPECT_TRUE(roundTrips(session, key));
}

}  // namespace
