#pragma once

// ServerSettings: everything ekm-keyserver is started with (see CommandLine.h).

#include "TokenTable.h"

#include <optional>
#include <string>
#include <vector>

struct TlsSettings {
    std::string certificateFile;  // PEM, the server certificate first, then any chain
    std::string keyFile;          // PEM private key
    bool requestClientCertificate = false;
};

struct ServerSettings {
    // Scheme, host, port and optional base path. Port 0 or none: a free port.
    std::string listenUrl;
    std::vector<RoleCredentials> roles;
    std::string sentrelMount = "sentrel";
    std::string ferrowMount = "ferrow";
    std::optional<TlsSettings> tls;
    bool exitOnStdinEof = false;
};
