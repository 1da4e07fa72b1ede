/*
 * Parses fault descriptions from JSON into Fault values, prints them back, and keeps the list that
 * matching requests consume. Fault::fromJson applies defaults and range checks and refuses
 * anything else with a 400 ApiError. FaultScript keeps faults in insertion order behind one mutex.
 * take returns a copy of the first matching fault, counts it down, and drops it at zero. Both
 * toJson methods let the control API list the active faults with their remaining counts.
 */
#include "FaultScript.h"

#include "ApiError.h"

#include <map>
#include <utility>

namespace {

using web::json::value;

// The same table serves parsing names into kinds and, through kindName, printing kinds back as
// names.
const std::map<std::string, Fault::Kind> kindByName = {
    {"status", Fault::Kind::Status},
    {"non_json", Fault::Kind::NonJson},
    {"delay", Fault::Kind::Delay},
    {"drop", Fault::Kind::Drop},
};

// 600000 ms is the largest delay_ms accepted.
constexpr int longestDelayMs = 10 * 60 * 1000;

[[noreturn]] void refuse(const std::string& why)
{
    throw ApiError(web::http::status_codes::BadRequest, "invalid fault: " + why);
}

std::string stringMember(const value& description, const std::string& name, const std::string& fallback)
{
    // A missing member takes the fallback, but a member of the wrong type is refused rather than
    // ignored.
    if (!description.has_field(name)) {
        return fallback;
    }
    const value& member = description.at(name);
    if (!member.is_string()) {
        refuse("\"" + name + "\" must be a string");
    }
    return member.as_string();
}

int integerMember(const value& description, const std::string& name, int fallback, int lowest, int highest)
{
    if (!description.has_field(name)) {
        return fallback;
    }
    const value& member = description.at(name);
    // The range is checked on the 64-bit value so that a huge JSON integer is refused instead of
    // being narrowed by as_integer.
    if (!member.is_integer() || member.as_number().to_int64() < lowest || member.as_number().to_int64() > highest) {
        refuse("\"" + name + "\" must be an integer from " + std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return member.as_integer();
}

std::string kindName(Fault::Kind kind)
{
    for (const auto& entry : kindByName) {
        if (entry.second == kind) {
            return entry.first;
        }
    }
    // Every Kind is in the table, so this line is reached only for a value outside the enum.
    return "status";
}

} // namespace

Fault Fault::fromJson(const value& description)
{
    if (!description.is_object()) {
        refuse("expected a JSON object");
    }
    Fault fault;
    const std::string kind = stringMember(description, "kind", "status");
    const auto known = kindByName.find(kind);
    if (known == kindByName.end()) {
        refuse("unknown \"kind\"; expected status, non_json, delay or drop");
    }
    fault.kind = known->second;
    fault.method = stringMember(description, "method", "");
    fault.pathPrefix = stringMember(description, "path_prefix", "");
    // The lower bound of 1 matters: take removes a fault only when its count falls to exactly
    // zero.
    fault.remaining = integerMember(description, "count", 1, 1, 1000000);

    // The default status depends on the kind: 502 for non_json, 503 otherwise. The status is
    // parsed for delay and drop too, but toJson does not show it for them.
    const int defaultStatus = fault.kind == Kind::NonJson ? web::http::status_codes::BadGateway
                                                          : web::http::status_codes::ServiceUnavailable;
    fault.status = static_cast<web::http::status_code>(integerMember(description, "status", defaultStatus, 100, 599));
    fault.delay = std::chrono::milliseconds(integerMember(description, "delay_ms", 0, 0, longestDelayMs));

    if (fault.kind == Kind::Status) {
        // Any JSON value is accepted as the body of a status fault, including non-objects. For
        // delay and drop, "body" is never read.
        fault.jsonBody = description.has_field("body")
                             ? description.at("body")
                             : value::parse(R"({"errors":["fault injected by the test"]})");
    }
    if (fault.kind == Kind::NonJson) {
        fault.textBody = stringMember(description, "body", "<html><body><h1>502 Bad Gateway</h1></body></html>");
        fault.contentType = stringMember(description, "content_type", "text/html");
    }
    return fault;
}

value Fault::toJson() const
{
    value description = value::object();
    description["kind"] = value::string(kindName(kind));
    description["method"] = value::string(method);
    description["path_prefix"] = value::string(pathPrefix);
    description["count"] = value::number(remaining);
    switch (kind) {
    case Kind::Status:
        description["status"] = value::number(status);
        description["body"] = jsonBody;
        break;
    case Kind::NonJson:
        description["status"] = value::number(status);
        description["body"] = value::string(textBody);
        description["content_type"] = value::string(contentType);
        break;
    case Kind::Delay:
        description["delay_ms"] = value::number(static_cast<int>(delay.count()));
        break;
    case Kind::Drop:
        break;
    }
    return description;
}

bool Fault::matches(const std::string& requestMethod, const std::string& rawPath) const
{
    // An empty prefix matches every path, since comparing zero characters is equal. A path shorter
    // than the prefix never matches; for example, prefix "/v1/ferrow" does not match path "/v1".
    return (method.empty() || method == requestMethod) && rawPath.compare(0, pathPrefix.size(), pathPrefix) == 0;
}

void FaultScript::add(Fault fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(std::move(fault));
}

std::optional<Fault> FaultScript::take(const std::string& method, const std::string& rawPath)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        if (fault->matches(method, rawPath)) {
            // The copy is made before the count drops and before erase invalidates the iterator.
            // The returned fault therefore shows the count it had when it matched.
            Fault taken = *fault;
            if (--fault->remaining == 0) {
                faults_.erase(fault);
            }
            return taken;
        }
    }
    return std::nullopt;
}

value FaultScript::toJson() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    value list = value::array();
    // Assigning by index grows the JSON array one element at a time, keeping insertion order.
    for (std::size_t index = 0; index < faults_.size(); ++index) {
        list[index] = faults_[index].toJson();
    }
    return list;
}

void FaultScript::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}
