#include "DroppingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

constexpr int pollIntervalMs = 50;
constexpr size_t longestHead = 64 * 1024;

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

uint16_t portOf(const std::string& baseUrl)
{
    const size_t colon = baseUrl.rfind(':');
    if (colon == std::string::npos || baseUrl.compare(0, 17, "http://127.0.0.1:") != 0) {
        throw std::invalid_argument("not a loopback http URL: " + baseUrl);
    }
    return static_cast<uint16_t>(std::stoi(baseUrl.substr(colon + 1)));
}

bool sendAll(int socket, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads what is there; false on the end of the stream or an error.
bool receiveSome(int socket, std::string& into)
{
    char buffer[16 * 1024];
    ssize_t count;
    do {
        count = ::recv(socket, buffer, sizeof(buffer), 0);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return false;
    into.append(buffer, static_cast<size_t>(count));
    return true;
}

}  // namespace

DroppingProxy::DroppingProxy(const std::string& upstreamBaseUrl) : upstreamPort_(portOf(upstreamBaseUrl))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptConnections(); });
}

DroppingProxy::~DroppingProxy()
{
    stopping_ = true;
    acceptor_.join();
    // The acceptor has stopped, so no thread is added any more.
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
}

std::string DroppingProxy::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DroppingProxy::dropNext(int count, const std::string& requestLinePrefix)
{
    std::lock_guard<std::mutex> guard(mutex_);
    dropsLeft_ = count;
    dropPrefix_ = requestLinePrefix;
}

int DroppingProxy::dropped() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return dropped_;
}

void DroppingProxy::acceptConnections()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, pollIntervalMs) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> guard(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

void DroppingProxy::serve(int client)
{
    std::string head;
    bool complete = false;
    while (!stopping_ && !complete && head.size() < longestHead) {
        pollfd waiting{client, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, pollIntervalMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (!receiveSome(client, head)) break;
        complete = head.find("\r\n\r\n") != std::string::npos;
    }
    if (complete && !takeDrop(head)) relay(client, head);
    ::close(client);
}

bool DroppingProxy::takeDrop(const std::string& requestHead)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (dropsLeft_ == 0 || requestHead.compare(0, dropPrefix_.size(), dropPrefix_) != 0) return false;
    --dropsLeft_;
    ++dropped_;
    return true;
}

void DroppingProxy::relay(int client, const std::string& requestHead)
{
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (upstream < 0) return;
    const sockaddr_in address = loopback(upstreamPort_);
    if (::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        !sendAll(upstream, requestHead.data(), requestHead.size())) {
        ::close(upstream);
        return;
    }
    pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool open = true;
    while (open && !stopping_) {
        const int ready = ::poll(ends, 2, pollIntervalMs);
        if (ready < 0 && errno != EINTR) break;
        for (int side = 0; open && ready > 0 && side < 2; ++side) {
            if (ends[side].revents == 0) continue;
            std::string bytes;
            open = receiveSome(ends[side].fd, bytes) && sendAll(ends[1 - side].fd, bytes.data(), bytes.size());
        }
    }
    ::close(upstream);
}
