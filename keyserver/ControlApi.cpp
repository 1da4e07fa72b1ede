// Test controls of ekm-keyserver. Loopback peers only (others get 403); no token needed; not
// written to the request log. Every refusal is {"errors":["..."]} with 400, 403, 404 or 405.
//
//   POST   /_control/faults          add a fault for the next requests that match; answers 204.
//       {"kind":"status",   "method":"POST", "path_prefix":"/v1/ferrow/encrypt", "count":3,
//        "status":503, "body":{"errors":["busy"]}}
//           answer with the status and the JSON value "body" (any JSON; default
//           {"errors":["fault injected by the test"]}) instead of the real answer.
//       {"kind":"non_json", "status":502, "body":"<html>...</html>", "content_type":"text/html"}
//           answer with the status and the text "body" (default an HTML page), not JSON.
//       {"kind":"delay",    "delay_ms":500}
//           wait delay_ms (0 to 600000), then answer normally. No thread waits meanwhile.
//       {"kind":"drop"}
//           never answer. http_listener offers no way to close a connection, so the request
//           is held unanswered until the client gives up (its own timeout) or the server stops;
//           to the client it is a request whose answer never comes.
//     Every member is optional: "kind" defaults to "status", "method" (compared exactly, e.g.
//     "LIST") and "path_prefix" (compared with the start of the raw, still percent-encoded path,
//     base path included) default to any, "count" to 1, "status" to 503 (502 for non_json).
//     Faults apply to every API request, the login included, before any token check; the first
//     active fault that matches takes the request. A faulted request is still logged.
//   GET    /_control/faults          {"faults":[the active faults, with their remaining "count"]}
//   DELETE /_control/faults          remove every fault; 204.
//   POST   /_control/revoke-tokens   forget every issued token; 204. Later requests get 403.
//   GET    /_control/requests        {"requests":[{"method","path","query","headers":{name:value},
//                                    "body"}, ...]} in arrival order: the raw path with its
//                                    percent-encoding, the raw query without "?", every header
//                                    (http_listener joins a repeated header into one value,
//                                    "v1, v2"), and the body text ("body_base64" instead when
//                                    the body is not UTF-8). The latest 100000 requests are kept.
//   DELETE /_control/requests        clear the log; 204.

#include "ControlApi.h"

#include "ApiError.h"

#include <system_error>

namespace {

using web::json::value;
using web::http::status_codes;
using web::http::methods;

const std::string controlRoot = "/_control";

bool isLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

Reply methodNotAllowed()
{
    return errorReply(status_codes::MethodNotAllowed, "method not allowed on this control");
}

Reply wrapped(const std::string& name, value list)
{
    value answer = value::object();
    answer[name] = std::move(list);
    return Reply{status_codes::OK, answer};
}

} // namespace

ControlApi::ControlApi(TokenTable& tokens, FaultScript& faults, RequestLog& log)
    : tokens_(tokens), faults_(faults), log_(log)
{
}

bool ControlApi::isControlPath(const std::string& routePath)
{
    return routePath == controlRoot || routePath.rfind(controlRoot + "/", 0) == 0;
}

Reply ControlApi::answer(const ReceivedRequest& request, const std::string& routePath, const std::string& peerAddress)
{
    if (!isLoopback(peerAddress)) {
        return errorReply(status_codes::Forbidden, "test controls answer loopback peers only");
    }
    try {
        if (routePath == controlRoot + "/faults") {
            return faults(request);
        }
        if (routePath == controlRoot + "/requests") {
            return requests(request);
        }
        if (routePath == controlRoot + "/revoke-tokens") {
            if (request.method != methods::POST) {
                return methodNotAllowed();
            }
            tokens_.revokeAll();
            return emptyReply(status_codes::NoContent);
        }
        return errorReply(status_codes::NotFound, "unknown control");
    } catch (const ApiError& refusal) {
        return errorReply(refusal.status(), refusal.what());
    }
}

Reply ControlApi::faults(const ReceivedRequest& request)
{
    if (request.method == methods::POST) {
        std::error_code error;
        const value description = value::parse(request.body, error);
        if (error) {
            throw ApiError(status_codes::BadRequest, "invalid fault: the body is not JSON");
        }
        faults_.add(Fault::fromJson(description));
        return emptyReply(status_codes::NoContent);
    }
    if (request.method == methods::GET) {
        return wrapped("faults", faults_.toJson());
    }
    if (request.method == methods::DEL) {
        faults_.clear();
        return emptyReply(status_codes::NoContent);
    }
    return methodNotAllowed();
}

Reply ControlApi::requests(const ReceivedRequest& request)
{
    if (request.method == methods::GET) {
        return wrapped("requests", log_.toJson());
    }
    if (request.method == methods::DEL) {
        log_.clear();
        return emptyReply(status_codes::NoContent);
    }
    return methodNotAllowed();
}
