/*
 * Counts each exchange, checks its URL, drains any open request body, then answers from the front
 * of the scripted queue or, once it is empty, from fallback.
 */
#include "ScriptedTransport.h"

#include <cpprest/containerstream.h>
#include <cpprest/http_msg.h>

#include "FuzzCheck.h"
#include "utils/TextConversion.h"

web::http::http_response ScriptedTransport::execute(web::http::http_request request, std::u16string url)
{
    ++exchanges;
    fuzzCheck(web::uri::validate(toUtf8(url)), "every request goes to a valid URI");
    concurrency::streams::istream body = request.body();
    if (body.is_open()) {
        concurrency::streams::container_buffer<std::string> sink;
        body.read_to_end(sink).get();
    }

    ScriptedAnswer answer = fallback;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    web::http::http_response response(answer.status);
    // An empty scripted body sets no body on the response at all.
    if (!answer.body.empty()) response.set_body(answer.body);
    return response;
}
