#include "helpers/RequestHelper.h"

#include <cassert>

#include <cpprest/json.h>
#include <cpprest/streams.h>

void RequestHelper::copyRequestBody(web::http::http_request* source, web::http::http_request* destination)
{
    assert(source != nullptr && destination != nullptr);

    concurrency::streams::istream body = source->body();
    if (!body.is_open() || body.peek().get() == concurrency::streams::istream::traits::eof()) {
        return;
    }
    // Reading the body drains its stream; setting it again leaves the source ready to be sent.
    const web::json::value json = source->extract_json().get();
    source->set_body(json);
    destination->set_body(json);
}
