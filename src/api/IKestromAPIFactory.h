// Builds a fresh key server client for one key-repository operation. Never destroyed through this
// interface.
#pragma once

#include <memory>

#include "Session.h"
#include "api/IKestromAPIClient.h"

class IKestromAPIFactory {
public:
    // REQUIRES: session is not null. A new client from the current settings and the session's
    // credentials, owned by the caller.
    virtual std::unique_ptr<IKestromAPIClient> GetUnique(Session* session) = 0;

protected:
    ~IKestromAPIFactory() = default;
};
