// ekm-host against ekm-keyserver on HTTPS, with a certificate signed by a private CA that the host's
// process is told to trust through SSL_CERT_FILE, the way the README tells a user to do it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "HostRunner.h"
#include "KeyServerProcess.h"
#include "ScratchFolder.h"
#include "TemporaryDataFolder.h"
#include "TestCertificateAuthority.h"

namespace {

TEST(HttpsTrustTest, TheHostUsesAServerWhosePrivateCaItTrusts)
{
    ASSERT_TRUE(TestCertificateAuthority::toolAvailable()) << "the openssl program (Debian package openssl) is needed";
    const TestCertificateAuthority authority;
    // --tls-cert and --tls-key alone make the server listen on https://127.0.0.1 and a free port.
    const KeyServerProcess server(KeyServerProcess::Options{
        {{"role-do-not-print", "secret-do-not-print"}}, authority.serverArguments(), {}, {}});
    ASSERT_EQ(0u, server.baseUrl().rfind("https://", 0)) << server.baseUrl();

    TemporaryDataFolder data;
    data.writeConfig(R"({"kestromApiBaseUrl":")" + server.baseUrl() + R"(/"})");
    const ScratchFolder scratch("ekm-https-trust-");
    const auto credentials = scratch.path() / "credentials";
    std::ofstream(credentials) << "EKM_ROLE_ID=role-do-not-print\nEKM_SECRET_ID=secret-do-not-print\n";
    const auto sample = scratch.path() / "sample.txt";
    std::ofstream(sample) << "sent over TLS\n";

    const std::string module = data.linkModule(TemporaryDataFolder::moduleFolderName(), "FerrowKestromEKM.so");
    const HostRun host = runAndCollect(
        {"env", "SSL_CERT_FILE=" + authority.caCertificate().string(), builtProgram("ekm-host").string(), "--module",
         module, "--credentials-file", credentials.string(), "open-session", "create-key=over-tls",
         "encrypt=" + sample.string(), "decrypt", "drop-key", "close-session"},
        scratch.path() / "output");
    EXPECT_EQ(0, host.exitCode) << host.output;
    EXPECT_FALSE(host.sanitizerReported()) << host.output;
    EXPECT_TRUE(host.containsInOrder({"create-key: Success (0)", "encrypt: Success (0)", "decrypt: Success (0)",
                                      "drop-key: Success (0)", "close-session: Success (0)"}))
        << host.output;
    EXPECT_FALSE(host.contains("do-not-print")) << host.output;
}

}  // namespace
