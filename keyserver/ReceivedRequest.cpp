/*
 * Copies a cpprest request into a plain ReceivedRequest, splitting the raw target into path and
 * query with rawPathOf and rawQueryOf. header then looks values up by name without regard to case.
 */
#include "ReceivedRequest.h"

#include "RequestPath.h"

#include <strings.h>

ReceivedRequest ReceivedRequest::capture(const web::http::http_request& request, std::string body)
{
    // to_string gives the target back as it came; path() alone would miss a leading "//".
    const std::string target = request.request_uri().to_string();
    ReceivedRequest received;
    received.method = request.method();
    received.path = rawPathOf(target);
    received.query = rawQueryOf(target);
    // Headers are copied as the listener holds them, so a header it merged arrives here as one
    // joined value.
    for (const auto& header : request.headers()) {
        received.headers.emplace_back(header.first, header.second);
    }
    received.body = std::move(body);
    return received;
}

std::optional<std::string> ReceivedRequest::header(const std::string& name) const
{
    for (const auto& header : headers) {
        // The first header whose name matches is returned.
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}
