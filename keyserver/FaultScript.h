#pragma once

// FaultScript: faults that tests script for the next requests that match a method and a path
// prefix: answer with a given status and JSON body, answer with a body that is not JSON, answer
// normally after a delay, or never answer. The first active fault that matches a request takes
// it and counts down; at zero it is gone. The JSON form is described in ControlApi.cpp.
//
// Thread safety: every operation may be called from several threads at once (one mutex).

#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Fault {
    enum class Kind { Status, NonJson, Delay, Drop };

    Kind kind = Kind::Status;
    std::string method;      // empty: any method
    std::string pathPrefix;  // compared with the raw path as received; empty: any path
    int remaining = 1;
    web::http::status_code status = web::http::status_codes::ServiceUnavailable;
    web::json::value jsonBody;  // Kind::Status
    std::string textBody;       // Kind::NonJson
    std::string contentType;    // Kind::NonJson
    std::chrono::milliseconds delay{0};

    // Throws ApiError 400 for a description it cannot follow.
    static Fault fromJson(const web::json::value& description);
    web::json::value toJson() const;

    bool matches(const std::string& requestMethod, const std::string& rawPath) const;
};

class FaultScript {
public:
    FaultScript() = default;
    FaultScript(const FaultScript&) = delete;
    FaultScript& operator=(const FaultScript&) = delete;

    void add(Fault fault);

    // The fault that takes this request, if any; its count goes down by one.
    std::optional<Fault> take(const std::string& method, const std::string& rawPath);

    // The active faults with their remaining counts, in the order they were added.
    web::json::value toJson() const;

    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
};
