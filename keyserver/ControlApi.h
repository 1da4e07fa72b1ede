#pragma once

// ControlApi: the test controls under "/_control/" (faults, tokens, request log). They need no
// token but answer loopback peers only. The endpoints are described in ControlApi.cpp.

#include "FaultScript.h"
#include "ReceivedRequest.h"
#include "Reply.h"
#include "RequestLog.h"
#include "TokenTable.h"

#include <string>

class ControlApi {
public:
    ControlApi(TokenTable& tokens, FaultScript& faults, RequestLog& log);

    // True for "/_control" and every path below it (raw path below the server's base path).
    static bool isControlPath(const std::string& routePath);

    // REQUIRES: isControlPath(routePath).
    Reply answer(const ReceivedRequest& request, const std::string& routePath, const std::string& peerAddress);

private:
    Reply faults(const ReceivedRequest& request);
    Reply requests(const ReceivedRequest& request);

    TokenTable& tokens_;
    FaultScript& faults_;
    RequestLog& log_;
};
