/*
 * Makes a throw-away CA and a server certificate by running the openssl tool three times in a
 * scratch folder. The steps are a self-signed CA certificate, then a server key with a signing
 * request, then the CA's signature over that request with the server extensions. All three read
 * one configuration file written first. Each run logs openssl's output to a file and throws with
 * that log when the tool exits non-zero.
 */
#include "TestCertificateAuthority.h"

#include "ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The req section applies ca_name and ca_extensions to the self-signed CA; the signing step picks
// server_extensions by name with -extensions.
const char* const opensslConfig = R"([req]
distinguished_name = ca_name
prompt = no
x509_extensions = ca_extensions

[ca_name]
CN = ekm-keyserver test CA

[server_name]
CN = 127.0.0.1

[ca_extensions]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server_extensions]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
)";

std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
    : folder_("ekm-test-ca"),
      caCertificate_(folder_.path() / "ca.pem"),
      serverCertificate_(folder_.path() / "server.pem"),
      serverKey_(folder_.path() / "server.key")
{
    const auto file = [this](const char* name) { return (folder_.path() / name).string(); };
    std::ofstream(file("openssl.cnf")) << opensslConfig;

    // -nodes leaves the private keys unencrypted, so no passphrase is needed later; certificates
    // are valid for two days.
    run({"openssl", "req", "-x509", "-config", file("openssl.cnf"), "-newkey", "rsa:2048", "-nodes", "-keyout",
         file("ca.key"), "-out", caCertificate_.string(), "-days", "2"});
    run({"openssl", "req", "-new", "-config", file("openssl.cnf"), "-subj", "/CN=127.0.0.1", "-newkey", "rsa:2048",
         "-nodes", "-keyout", serverKey_.string(), "-out", file("server.csr")});
    // -CAcreateserial writes a serial file beside the CA certificate when none exists yet.
    run({"openssl", "x509", "-req", "-in", file("server.csr"), "-CA", caCertificate_.string(), "-CAkey",
         file("ca.key"), "-CAcreateserial", "-out", serverCertificate_.string(), "-days", "2", "-extfile",
         file("openssl.cnf"), "-extensions", "server_extensions"});
}

bool TestCertificateAuthority::toolAvailable()
{
    const char* path = std::getenv("PATH");
    // An unset PATH gives an empty stream, so the loop never runs and the result is false.
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Empty entries are skipped rather than taken as the current folder; the program must be
        // executable by this process.
        if (!folder.empty() && access((std::filesystem::path(folder) / "openssl").c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> TestCertificateAuthority::serverArguments() const
{
    return {"--tls-cert", serverCertificate_.string(), "--tls-key", serverKey_.string()};
}

void TestCertificateAuthority::run(const std::vector<std::string>& arguments) const
{
    const std::filesystem::path messages = folder_.path() / "openssl.log";
    // O_TRUNC empties the log for each step, so a failure shows only that step's messages.
    const int log = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        throw std::runtime_error("cannot write " + messages.string());
    }
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int status = -1;
    // Both descriptors are closed on every path; the catch closes them before rethrowing.
    try {
        status = runChild(arguments, ChildStreams{nothing, log, log}, std::chrono::seconds(60));
    } catch (...) {
        close(nothing);
        close(log);
        throw;
    }
    close(nothing);
    close(log);
    if (status != 0) {
        // arguments.at(1) is the openssl subcommand, such as req or x509.
        throw std::runtime_error("openssl " + arguments.at(1) + " failed with status " + std::to_string(status) +
                                 ":\n" + contentOf(messages));
    }
}
