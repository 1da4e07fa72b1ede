/*
 * Opens a cpprest http_listener for the key server and feeds each request to one shared
 * RequestDispatcher, whose base path is taken from the listen URL at construction. start either
 * opens the port the URL names or, when it names none, asks freePort for a candidate and retries
 * up to portAttempts times, rethrowing the last failure. open sets up TLS through a context
 * callback when the settings carry it and registers the handlers. It stores the listener only
 * after opening completes, so stop and the destructor close only a listener that actually opened.
 */
#include "KeyServer.h"

#include "FreePort.h"
#include "TlsContext.h"

#include <cpprest/uri_builder.h>

#include <iostream>
#include <utility>

namespace {

using web::http::experimental::listener::http_listener;
using web::http::experimental::listener::http_listener_config;

// Number of free-port candidates tried before start gives up and rethrows.
constexpr int portAttempts = 20;

// freePort gets the host without IPv6 brackets, e.g. "[::1]" becomes "::1"; a host of two
// characters or fewer is returned unchanged.
std::string withoutBrackets(const std::string& host)
{
    return host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

// Trailing slashes are trimmed but a lone "/" is kept, so "/kestrom//" gives "/kestrom", and "" or
// "/" gives "/".
std::string basePathOf(const web::uri& address)
{
    std::string path = address.path();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path.empty() ? "/" : path;
}

std::string baseUrlOf(const web::uri& address)
{
    std::string url = web::uri_builder(address).set_path("").to_string();
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    const std::string path = basePathOf(address);
    return path == "/" ? url : url + path;
}

} // namespace

KeyServer::KeyServer(ServerSettings settings) : settings_(std::move(settings))
{
    const web::uri address(settings_.listenUrl);
    dispatcher_ = std::make_shared<RequestDispatcher>(RequestDispatcher::Settings{
        settings_.roles, settings_.sentrelMount, settings_.ferrowMount, basePathOf(address)});
}

KeyServer::~KeyServer()
{
    try {
        stop();
    } catch (const std::exception& error) {
        std::cerr << "ekm-keyserver: closing the listener failed: " << error.what() << std::endl;
    }
}

std::string KeyServer::start()
{
    const web::uri requested(settings_.listenUrl);
    // A port named in the URL is opened as it is; a failure there throws at once, with no retry.
    if (requested.port() > 0) {
        open(requested);
        return baseUrlOf(requested);
    }
    // The listener cannot report the port it bound, so pick one and retry should it be taken.
    for (int attempt = 1;; ++attempt) {
        const web::uri address =
            web::uri_builder(requested).set_port(freePort(withoutBrackets(requested.host()))).to_uri();
        try {
            open(address);
            return baseUrlOf(address);
        } catch (const std::exception&) {
            if (attempt == portAttempts) {
                throw;
            }
        }
    }
}

void KeyServer::open(const web::uri& address)
{
    http_listener_config config;
    if (settings_.tls) {
        // The callback keeps its own copy of the TLS settings, because it runs later, when
        // connections are set up, not during open.
        const TlsSettings tls = *settings_.tls;
        config.set_ssl_context_callback([tls](boost::asio::ssl::context& context) {
            try {
                configureServerTls(context, tls);
            } catch (const std::exception& error) {
                // Checked at start-up already; a file changed since then fails this handshake only.
                std::cerr << "ekm-keyserver: TLS set-up failed: " << error.what() << std::endl;
            }
        });
    }
    auto listener = std::make_unique<http_listener>(address, config);
    // Each handler captures the shared_ptr, so the dispatcher stays alive as long as any handler
    // may still run.
    auto dispatcher = dispatcher_;
    listener->support([dispatcher](web::http::http_request request) { dispatcher->dispatch(std::move(request)); });
    // Without their own handlers these two would be answered by the library, unlogged.
    for (const auto& method : {web::http::methods::OPTIONS, web::http::methods::TRCE}) {
        listener->support(method, [dispatcher](web::http::http_request request) {
            dispatcher->dispatch(std::move(request));
        });
    }
    listener->open().wait();
    // Reached only when open succeeded; if it throws, the local listener is destroyed and
    // listener_ keeps its previous value.
    listener_ = std::move(listener);
}

void KeyServer::stop()
{
    if (listener_) {
        // Moving out first leaves listener_ empty, so a second stop, or the destructor after stop,
        // does nothing.
        auto listener = std::move(listener_);
        listener->close().wait();
    }
}
