// One HTTP exchange with the key server. Never destroyed through this interface.
#pragma once

#include <string>

#include <cpprest/http_msg.h>

class IHttpClient {
public:
    // Sends request (whose relative URI stays default) to the complete url and returns the answer,
    // whatever its status, with its body not yet read. Transport failures throw.
    virtual web::http::http_response execute(web::http::http_request request, std::u16string url) = 0;

protected:
    ~IHttpClient() = default;
};
