// Values from outside the module that travel in request headers: the configured namespace and the token
// that a login answers. cpprestsdk writes a CR or LF inside a header value as a line break of the request,
// so such a value would add header lines of its own. A namespace holding one makes no client at all: every
// key export fails at once, and nothing is sent. A login answer whose token holds one is malformed: the
// attempt fails and is retried, and the token is never stored, sent or taken for refused credentials.
#include <algorithm>
#include <string>
#include <vector>

#include <cpprest/asyncrt_utils.h>
#include <cpprest/json.h>

#include "FaultFixture.h"

namespace {

using web::json::value;

const char injectedHeader[] = "X-Evil";
const char encryptLine[] = "POST /v1/ferrow/encrypt/payroll";
const char loginLine[] = "POST /v1/auth/sentrel/login";

// JSON string texts, escapes and all, that would carry the header above into a request.
const char* const smugglingValues[] = {R"(smuggled\r\nX-Evil: 1)", R"(smuggled\nX-Evil: 1)",
                                       R"(smuggled\rX-Evil: 1)", R"(smuggled\u0000X-Evil: 1)"};

bool anyRequestCarries(const KeyServerProcess& server, const std::string& header)
{
    const value log = server.requests();
    for (const value& request : log.as_array()) {
        for (const auto& logged : request.at("headers").as_object()) {
            if (utility::details::str_iequal(logged.first, header)) return true;
        }
    }
    return false;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(FaultTest, ANamespaceThatWouldSplitAHeaderFailsTheKeyExportsBeforeAnyRequest)
{
    const Thumbprint key = thumbprintOf(admin.createKey("payroll").at(1));
    for (const char* space : smugglingValues) {
        SCOPED_TRACE(space);
        load(std::string(R"("enableTrace":true,"namespace":")") + space + "\"");
        SessionRecord session = openSession();
        clearLogs();

        Thumbprint created;
        created.fill(0xAB);
        EXPECT_EQ(EkmResult::Failure, tryCreateKey(session, u"ledger", created));
        EXPECT_EQ(0xAB, created[0]);
        std::vector<unsigned char> ciphertext;
        EXPECT_EQ(EkmResult::Failure, encrypt(session, key, bytesOf("ledger line"), ciphertext));
        // The lookup could not ask: a failure, not a key that does not exist.
        EXPECT_EQ(EkmResult::Failure, keyInfoByName(session, u"payroll").result);

        EXPECT_TRUE(moduleRequests().empty()) << "no request is sent";
        EXPECT_TRUE(tracesStartingWith(retryingTrace).empty()) << "no retry budget is spent";
        EXPECT_EQ((std::vector<uint16_t>{2001, 1006, 2001, 2001, 2001}), eventIdsWithoutTraces());
        const std::vector<std::string> errors = recorder->texts(2001);
        const std::vector<std::string> prefixes = {"Exception Creating Key: ", "Exception GetByThumb Key: ",
                                                   "Exception during Encrypt: "};
        for (size_t i = 0; i < errors.size() && i < prefixes.size(); ++i) {
            EXPECT_TRUE(startsWith(errors[i], prefixes[i])) << errors[i];
            EXPECT_NE(std::string::npos, errors[i].find("namespace")) << "the event names the reason: " << errors[i];
        }
        unload();
    }
    EXPECT_FALSE(anyRequestCarries(server, injectedHeader));
}

TEST_F(FaultTest, ALoginAnswerWhoseTokenWouldSplitAHeaderIsRetriedAndTheTokenNeverSent)
{
    loadOver(server.baseUrl());
    SessionRecord session = openSession();
    const Thumbprint key = readyKey(session, "payroll");
    for (const char* token : smugglingValues) {
        SCOPED_TRACE(token);
        server.revokeTokens();
        addFault(std::string(R"({"method":"POST","path_prefix":"/v1/auth/sentrel/login","status":200,)") +
                 R"("body":{"auth":{"client_token":")" + token + R"("}}})");

        std::vector<unsigned char> ciphertext;
        EXPECT_EQ(EkmResult::Success, encrypt(session, key, bytesOf("ledger line"), ciphertext));

        EXPECT_EQ((std::vector<std::string>{encryptLine, loginLine, encryptLine, loginLine, encryptLine}),
                  moduleRequestLines())
            << "the malformed answer fails its attempt; the next attempt logs in again";
        for (const LoggedRequest& request : moduleRequests()) {
            EXPECT_FALSE(startsWith(request.token.value_or(""), "smuggled")) << request.line();
        }
        EXPECT_FALSE(anyRequestCarries(server, injectedHeader));
        EXPECT_EQ(1u, tracesStartingWith(retryingTrace).size());
        EXPECT_EQ((std::vector<uint16_t>{1013}), eventIdsWithoutTraces()) << "neither refused credentials nor a failure";
        const std::vector<std::string> traces = recorder->texts(2000);
        EXPECT_TRUE(std::none_of(traces.begin(), traces.end(),
                                 [](const std::string& trace) { return trace.find("smuggled") != std::string::npos; }))
            << "a token is never traced";
        EXPECT_TRUE(decryptsTo(session, key, ciphertext, "ledger line"));
        clearLogs();
    }
}

}  // namespace
