#include "helpers/RequestHelper.h"

#include <cassert>

#include <cpprest/json.h>
#include <cpprest/streams.h>

#include "helpers/StreamToEnd.h"

namespace {

// What set_body gives a request whose body it made from JSON.
const char* const JsonContentType = "application/json";

// The request's JSON body as extract_json reads it. extract_json would hand the parsing to the
// library's thread pool and have this thread wait for it, once per copy and two copies per
// exchange; a body that set_body made from JSON lies in memory and is parsed here instead, as
// extract_json parses it (UTF-8, the charset of that content type). Other bodies go the library's way.
web::json::value jsonBodyOf(web::http::http_request& request)
{
    if (request.headers().content_type() != JsonContentType) {
        return request.extract_json().get();
    }
    return web::json::value::parse(readStreamToEnd(request.body()));
}

}  // namespace

void RequestHelper::copyRequestBody(web::http::http_request* source, web::http::http_request* destination)
{
    assert(source != nullptr && destination != nullptr);

    concurrency::streams::istream body = source->body();
    if (!body.is_open() || body.peek().get() == concurrency::streams::istream::traits::eof()) {
        return;
    }
    // Reading the body drains its stream; setting it again leaves the source ready to be sent.
    const web::json::value json = jsonBodyOf(*source);
    source->set_body(json);
    destination->set_body(json);
}
