// The request executor turns a key server answer into a response model: it reads the body with
// getJsonFromStream, wraps it (the answer's "data", "statusCode", "errors"), classifies the status
// and fills the model. Input: byte 0 picks the model, byte 1 the status (and for 403 how the login
// is answered), the rest is the body of every answer. Whatever the answer, the executor returns 0
// or -1 or throws KestromAuthenticationException, and nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include <cpprest/http_msg.h>

#include "FuzzCheck.h"
#include "ImmediateRetryClock.h"
#include "InlineTaskScheduler.h"
#include "ModuleEnvironment.h"
#include "ScriptedTransport.h"
#include "api/KestromAPIClient.h"
#include "api/KestromAuthenticationException.h"
#include "api/SentrelCredentials.h"
#include "models/DecryptDataResponse.h"
#include "models/EncryptDataResponse.h"
#include "models/GetKeyResponse.h"
#include "models/ListKeysResponse.h"
#include "models/ResponseBase.h"

namespace {

const unsigned short Statuses[] = {200, 204, 0, 403, 404, 500, 201, 400, 401, 422, 502, 503, 409, 405, 429, 599};

struct Answer {
    unsigned short status;
    bool loginRefused;
    std::string body;
};

// One request through the executor into a fresh Model (each model is destroyed as its own type).
template <typename Model>
void execute(const Answer& answer)
{
    ScriptedTransport transport;
    if (answer.status == 403) {
        // The first answer asks for the login; the login and the resend read the body.
        transport.answers.push_back({403, answer.body});
        transport.answers.push_back({static_cast<unsigned short>(answer.loginRefused ? 400 : 200), answer.body});
        transport.fallback = {200, answer.body};
    } else {
        transport.fallback = {answer.status, answer.body};
    }
    KestromAPIClient client(u"http://127.0.0.1:1/", u"team", u"sentrel", u"ferrow",
                            SentrelCredentials(u"role", u"secret"), &transport);

    Model response;
    try {
        const int result = client.executeRequestAndSetResponse(web::http::http_request(web::http::methods::GET),
                                                               u"http://127.0.0.1:1/v1/ferrow/keys/payroll", response);
        fuzzCheck(result == 0 || result == -1, "the executor returns 0 or -1");
        fuzzCheck(result != 0 || client.isSuccessStatus(response.getStatusCode()), "0 only for a success status");
    } catch (const KestromAuthenticationException&) {
        fuzzCheck(answer.status == 403 && answer.loginRefused, "only a refused login throws");
    }
    // Two attempts at most with a clock past its budget, each with a login and a resend at most.
    fuzzCheck(transport.exchanges <= 6, "a failing request ends after its budget");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    startModuleEvents();
    runLibraryTasksInline();
    registerConfigStore();
    ImmediateRetryClock::installForProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const Answer answer{Statuses[data[1] % 16], (data[1] & 0x10) != 0,
                        std::string(reinterpret_cast<const char*>(data) + 2, size - 2)};
    switch (data[0] % 5) {
    case 0: execute<ResponseBase>(answer); break;
    case 1: execute<EncryptDataResponse>(answer); break;
    case 2: execute<DecryptDataResponse>(answer); break;
    case 3: execute<ListKeysResponse>(answer); break;
    default: execute<GetKeyResponse>(answer); break;
    }
    return 0;
}
