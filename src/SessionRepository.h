// The process-wide registry of open sessions. Numbers are 1, 2, 3, ... and never given twice while
// the module stays loaded. A Session is shared by the registry (while open) and by every export call
// that fetched it, so a session closed by another thread stays valid until those calls return.
// Every operation holds the registry's lock for its whole duration and calls out to nothing.
#pragma once

#include <map>
#include <memory>

#include "EkmInterface.h"
#include "Session.h"
#include "win32/synch.h"

class SessionRepository {
public:
    SessionRepository();
    ~SessionRepository();
    SessionRepository(const SessionRepository&) = delete;
    SessionRepository& operator=(const SessionRepository&) = delete;

    // Creates the empty process-wide registry.
    static void Initialize();
    // The process-wide registry; null before Initialize and after Destroy.
    static SessionRepository* GetInstance();
    // Destroys the registry with every session still in it.
    static void Destroy();

    // REQUIRES: auth and its two buffers are readable (the export checks them).
    int openSession(const EkmAuthInfo* auth);
    // The open session id, or null.
    std::shared_ptr<Session> getSession(int id);
    // True when id was open.
    bool closeSession(int id);

private:
    CRITICAL_SECTION lock;
    std::map<uint32_t, std::shared_ptr<Session>> sessions;
    int32_t lastId;
};
