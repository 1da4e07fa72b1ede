#pragma once

// RequestLog: every API request the server received, in arrival order, for tests to inspect
// what a client really sent. Control requests are not logged.
//
// Thread safety: every operation may be called from several threads at once (one mutex).

#include "ReceivedRequest.h"

#include <cpprest/json.h>

#include <mutex>
#include <vector>

class RequestLog {
public:
    RequestLog() = default;
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void record(const ReceivedRequest& request);

    // [{"method", "path", "query", "headers": {name: value, ...}, "body"}, ...]. A body that is not
    // UTF-8 comes as "body_base64" instead of "body".
    web::json::value toJson() const;

    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<web::json::value> entries_;
};
