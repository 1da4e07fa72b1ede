/*
 * Binds a throwaway acceptor to port 0 on the first resolved address and returns the port the
 * system chose.
 */
#include "FreePort.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

unsigned short freePort(const std::string& host)
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::resolver resolver(context);
    const auto endpoints = resolver.resolve(host, "0");
    boost::asio::ip::tcp::acceptor probe(context, *endpoints.begin());
    return probe.local_endpoint().port();
}
