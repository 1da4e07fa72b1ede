// A relay on 127.0.0.1 in front of a key server that can drop connections. The next connections
// whose request line starts with a given text are read up to the end of their request head and then
// closed without an answer, as by a server that crashes or a balancer that resets; the key server
// never sees them. Every other connection is relayed both ways unchanged until either side closes.
// The module makes a new connection for every request, so one dropped connection is one request.
//
// Thread safety: dropNext and dropped may be called from any thread while connections are served.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DroppingProxy {
public:
    // upstreamBaseUrl: "http://127.0.0.1:<port>", as KeyServerProcess::baseUrl gives it.
    explicit DroppingProxy(const std::string& upstreamBaseUrl);
    ~DroppingProxy();
    DroppingProxy(const DroppingProxy&) = delete;
    DroppingProxy& operator=(const DroppingProxy&) = delete;

    std::string baseUrl() const;

    // Drops the next count connections whose request line starts with requestLinePrefix, for
    // example "POST /v1/ferrow/encrypt/". Replaces what an earlier call left.
    void dropNext(int count, const std::string& requestLinePrefix);
    // Connections dropped so far.
    int dropped() const;

private:
    void acceptConnections();
    void serve(int client);
    bool takeDrop(const std::string& requestHead);
    void relay(int client, const std::string& requestHead);

    int listener_ = -1;
    uint16_t port_ = 0;
    uint16_t upstreamPort_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    int dropsLeft_ = 0;
    std::string dropPrefix_;
    int dropped_ = 0;
    std::vector<std::thread> connections_;

    std::thread acceptor_;
};
