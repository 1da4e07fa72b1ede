#pragma once

// Reply: what the key server answers to one request, before it becomes an http_response.
// The API layers build replies; the dispatcher sends them.

#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <optional>
#include <string>

struct Reply {
    web::http::status_code status = web::http::status_codes::OK;
    // No body at all (204) when empty; otherwise sent as application/json.
    std::optional<web::json::value> body;
};

// 200 with {"data": data}.
Reply dataReply(web::json::value data);

// The status with {"errors":[message]}.
Reply errorReply(web::http::status_code status, const std::string& message);

// The status with no body.
Reply emptyReply(web::http::status_code status);

web::http::http_response toHttpResponse(const Reply& reply);
