// A transport that answers from a script instead of a network: the request executor and the login
// then read answers that the fuzzer wrote. Each exchange drains the request's body as the real
// transport does and checks that the URL it was given is a valid URI. Used from one thread.
#pragma once

#include <deque>
#include <string>

#include "api/IHttpClient.h"

struct ScriptedAnswer {
    unsigned short status = 200;
    std::string body;
};

class ScriptedTransport : public IHttpClient {
public:
    web::http::http_response execute(web::http::http_request request, std::u16string url) override;

    // Answers taken in order; once they are used up, every exchange gets fallback.
    std::deque<ScriptedAnswer> answers;
    ScriptedAnswer fallback;
    int exchanges = 0;
};
