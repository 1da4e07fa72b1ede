#pragma once

// RequestLog: the API requests the server received, in arrival order, for tests to inspect
// what a client really sent. Control requests are not logged. It keeps the latest `capacity`
// requests, so that a long benchmark run does not grow the server without bound.
//
// Thread safety: every operation may be called from several threads at once (one mutex).

#include "ReceivedRequest.h"

#include <cpprest/json.h>

#include <cstddef>
#include <deque>
#include <mutex>

class RequestLog {
public:
    static constexpr std::size_t defaultCapacity = 100000;

    explicit RequestLog(std::size_t capacity = defaultCapacity) : capacity_(capacity) {}
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void record(const ReceivedRequest& request);

    // [{"method", "path", "query", "headers": {name: value, ...}, "body"}, ...]. A body that is not
    // UTF-8 comes as "body_base64" instead of "body".
    web::json::value toJson() const;

    void clear();

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<web::json::value> entries_;
};
