/*
 * Turns each received request into a JSON object and keeps the objects in a deque under one mutex.
 * record appends and drops the oldest entry once the count passes the capacity, toJson copies a
 * snapshot into a JSON array, and clear empties the deque.
 */
#include "RequestLog.h"

#include "RequestPath.h"

#include <cpprest/asyncrt_utils.h>

#include <vector>

namespace {

web::json::value entryOf(const ReceivedRequest& request)
{
    using web::json::value;
    value headers = value::object();
    for (const auto& header : request.headers) {
        headers[header.first] = value::string(header.second);
    }
    value entry = value::object();
    entry["method"] = value::string(request.method);
    entry["path"] = value::string(request.path);
    entry["query"] = value::string(request.query);
    entry["headers"] = headers;
    // A body that fails the UTF-8 check is base64-encoded under another key, so each entry has
    // exactly one of "body" or "body_base64".
    if (isUtf8(request.body)) {
        entry["body"] = value::string(request.body);
    } else {
        entry["body_base64"] =
            value::string(utility::conversions::to_base64(std::vector<unsigned char>(request.body.begin(), request.body.end())));
    }
    return entry;
}

} // namespace

void RequestLog::record(const ReceivedRequest& request)
{
    // The JSON is built before the lock is taken, so concurrent callers contend only for the push
    // and the trim.
    web::json::value entry = entryOf(request);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    if (entries_.size() > capacity_) {
        entries_.pop_front();
    }
}

web::json::value RequestLog::toJson() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return web::json::value::array(std::vector<web::json::value>(entries_.begin(), entries_.end()));
}

void RequestLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}
