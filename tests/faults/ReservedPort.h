// A loopback port held by a socket that is bound but does not listen: a connection to it is refused
// at once, as by a host whose key server is down, and no other program takes the port until
// release(), after which a server can be started on it.
#pragma once

#include <cstdint>
#include <string>

class ReservedPort {
public:
    ReservedPort();  // throws std::system_error when no port can be had
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string url() const;
    void release();

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};
