#pragma once

// KeyServer: the http_listener of ekm-keyserver. It opens on the listen URL (on a free port when
// the URL names port 0 or none), with TLS when the settings have it, and hands every request,
// whatever its method ("LIST" included), to a RequestDispatcher.
//
// Not thread safe itself: start and stop from one thread. Requests are served on the library's
// thread pool meanwhile.

#include "RequestDispatcher.h"
#include "ServerSettings.h"

#include <cpprest/http_listener.h>

#include <memory>
#include <string>

class KeyServer {
public:
    explicit KeyServer(ServerSettings settings);
    ~KeyServer();
    KeyServer(const KeyServer&) = delete;
    KeyServer& operator=(const KeyServer&) = delete;

    // Opens the listener and returns the base URL for clients, e.g. "http://127.0.0.1:40123".
    // Throws when it cannot listen.
    std::string start();

    // Closes the listener; requests still held or delayed are answered no more. Idempotent.
    void stop();

private:
    void open(const web::uri& address);

    ServerSettings settings_;
    std::shared_ptr<RequestDispatcher> dispatcher_;
    std::unique_ptr<web::http::experimental::listener::http_listener> listener_;
};
