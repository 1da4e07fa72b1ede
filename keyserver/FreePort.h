#pragma once

// A TCP port that nothing listens on at this moment, for a listener that is about to open on it.
// Another process may take it in between; the caller retries with a new one when opening fails.

#include <string>

// REQUIRES: host is an address or a name that resolves. Throws boost::system::system_error.
unsigned short freePort(const std::string& host);
