// Helpers for the requests of the key server client.
#pragma once

#include <cpprest/http_msg.h>

class RequestHelper {
public:
    // Gives destination a copy of source's JSON body and gives source a fresh stream over the same
    // text, so both can be sent. Does nothing when source has no body, an empty one, or one already
    // read to its end. Library exceptions (a body that is not JSON) pass through.
    // REQUIRES: source and destination are not null.
    static void copyRequestBody(web::http::http_request* source, web::http::http_request* destination);
};
