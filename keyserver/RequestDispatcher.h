#pragma once

// RequestDispatcher: what happens to each request the listener hands over. Test controls are
// answered at once; API requests are logged, then meet the fault script, then KestromApi.
// It owns the server's state: keys, tokens, faults and the request log.
//
// Thread safety: http_listener calls dispatch from several threads at once; the state objects
// guard themselves. Held by std::shared_ptr so that a delayed answer keeps it alive.

#include "ControlApi.h"
#include "FaultScript.h"
#include "KestromApi.h"
#include "KeyStore.h"
#include "RequestLog.h"
#include "TokenTable.h"

#include <cpprest/http_msg.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RequestDispatcher : public std::enable_shared_from_this<RequestDispatcher> {
public:
    struct Settings {
        std::vector<RoleCredentials> roles;
        std::string sentrelMount;
        std::string ferrowMount;
        std::string basePath;  // the listener's path, "/" or e.g. "/kms"
    };

    explicit RequestDispatcher(const Settings& settings);
    RequestDispatcher(const RequestDispatcher&) = delete;
    RequestDispatcher& operator=(const RequestDispatcher&) = delete;

    void dispatch(web::http::http_request request);

private:
    void handle(const web::http::http_request& request, const ReceivedRequest& received);
    void applyFault(const Fault& fault, const web::http::http_request& request, const ReceivedRequest& received,
                    const std::string& routePath);
    void answerLater(std::chrono::milliseconds delay, const web::http::http_request& request,
                     const ReceivedRequest& received, const std::string& routePath);
    std::string routePathOf(const std::string& rawPath) const;

    KeyStore keys_;
    TokenTable tokens_;
    FaultScript faults_;
    RequestLog log_;
    KestromApi api_;
    ControlApi control_;
    std::string basePath_;

    std::mutex heldMutex_;
    std::vector<web::http::http_request> held_;  // dropped requests, never answered
};
