#pragma once

// ReceivedRequest: one request exactly as the server received it: method, raw path (with its
// percent-encoding), raw query, every header with its value, and the body bytes.
//
// http_listener keeps headers in a case-insensitive map and joins a repeated header into one
// value separated by ", "; a header sent twice therefore shows up once, as "v1, v2".

#include <cpprest/http_msg.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static ReceivedRequest capture(const web::http::http_request& request, std::string body);

    // The value of a header, its name compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
};
