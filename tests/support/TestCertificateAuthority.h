#pragma once

// TestCertificateAuthority: a throw-away certificate authority and a server certificate it
// signed, made at run time with the openssl command-line tool in a scratch folder that goes
// with the object. The server certificate names 127.0.0.1 and localhost. Private keys exist
// only in that folder, never in the repository.

#include "ScratchFolder.h"

#include <filesystem>
#include <string>
#include <vector>

class TestCertificateAuthority {
public:
    // Throws std::runtime_error, with openssl's messages, when the files cannot be made.
    TestCertificateAuthority();

    // True when an "openssl" program is on the PATH (Debian package "openssl").
    static bool toolAvailable();

    const std::filesystem::path& caCertificate() const { return caCertificate_; }
    const std::filesystem::path& serverCertificate() const { return serverCertificate_; }
    const std::filesystem::path& serverKey() const { return serverKey_; }

    // {"--tls-cert", <server certificate>, "--tls-key", <server key>} for ekm-keyserver.
    std::vector<std::string> serverArguments() const;

private:
    void run(const std::vector<std::string>& arguments) const;

    ScratchFolder folder_;
    std::filesystem::path caCertificate_;
    std::filesystem::path serverCertificate_;
    std::filesystem::path serverKey_;
};
