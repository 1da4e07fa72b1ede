#pragma once

// Sets up the TLS side of the listener: the server certificate chain and key (PEM), TLS 1.2 or
// later, and, when asked, a request for a client certificate that a client may decline. The
// server authorises by token alone, so a presented client certificate is accepted as it is.

#include "ServerSettings.h"

#include <boost/asio/ssl/context.hpp>

// Throws boost::system::system_error when a file cannot be loaded or the key does not match.
void configureServerTls(boost::asio::ssl::context& context, const TlsSettings& settings);
