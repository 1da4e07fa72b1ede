#pragma once

// ApiError: a refusal that the key server answers with its status and {"errors":[message]}.
// Thrown by the key store, the token table and the request parsers; the API layers turn it
// into the answer. Messages never carry a token, a credential or a request body.

#include <cpprest/http_msg.h>

#include <stdexcept>
#include <string>

class ApiError : public std::runtime_error {
public:
    ApiError(web::http::status_code status, const std::string& message)
        : std::runtime_error(message), status_(status) {}

    web::http::status_code status() const { return status_; }

private:
    web::http::status_code status_;
};
