/*
 * Builds the three reply shapes the server sends: a data wrapper, an error list and a bodiless
 * status. toHttpResponse then turns a Reply into an http_response.
 */
#include "Reply.h"

#include <utility>

Reply dataReply(web::json::value data)
{
    web::json::value body = web::json::value::object();
    body["data"] = std::move(data);
    return Reply{web::http::status_codes::OK, std::move(body)};
}

Reply errorReply(web::http::status_code status, const std::string& message)
{
    web::json::value body = web::json::value::object();
    body["errors"] = web::json::value::array({web::json::value::string(message)});
    return Reply{status, std::move(body)};
}

Reply emptyReply(web::http::status_code status)
{
    return Reply{status, std::nullopt};
}

web::http::http_response toHttpResponse(const Reply& reply)
{
    web::http::http_response response(reply.status);
    // Setting a JSON value as the body makes the response application/json; with no body the
    // response carries none, as a 204 needs.
    if (reply.body) {
        response.set_body(*reply.body);
    }
    return response;
}
