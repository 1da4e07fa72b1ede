// ekm-keyserver on HTTPS with a certificate from a test CA made at run time: a client that trusts
// the CA gets through, one that does not is refused, and a server that asks for a client
// certificate still serves a client that has none.

#include "ApiCaller.h"
#include "KeyServerProcess.h"
#include "TestCertificateAuthority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <atomic>
#include <memory>

namespace {

using ::testing::StartsWith;

const std::string roleId = "tls-role";
const std::string secretId = "tls-secret";

// The TLS handshake runs the callback on the client's own threads while the test reads the count,
// so the count is atomic.
std::atomic<int> certificateRequests{0};

// Counts the server's requests for a client certificate and offers none.
int offerNoCertificate(SSL*, X509**, EVP_PKEY**)
{
    // Returning 0 tells OpenSSL that the client offers no certificate, and the handshake goes on
    // without one.
    ++certificateRequests;
    return 0;
}

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TestCertificateAuthority::toolAvailable()) << "the openssl program (Debian package openssl) is needed";
        // The CA is made once for the suite, so every server in it uses a certificate from the
        // same authority.
        authority_ = std::make_unique<TestCertificateAuthority>();
    }
    static void TearDownTestSuite() { authority_.reset(); }

    static KeyServerProcess::Options httpsOptions(std::vector<std::string> extra = {})
    {
        KeyServerProcess::Options options;
        options.roles = {{roleId, secretId}};
        // The CA's server arguments come first, then the extras such as --request-client-cert.
        options.arguments = authority_->serverArguments();
        options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
        options.trustedCaFile = authority_->caCertificate().string();
        return options;
    }

    // Lists keys with a client that trusts the test CA and offers no client certificate.
    static Answer listWithoutClientCertificate(const KeyServerProcess& server)
    {
        // Starting from the server's client config keeps its settings. The callback adds the test
        // CA as the file to verify against and installs the counting callback on the raw OpenSSL
        // context.
        web::http::client::http_client_config config = server.clientConfig();
        const std::string caFile = authority_->caCertificate().string();
        config.set_ssl_context_callback([caFile](boost::asio::ssl::context& context) {
            context.load_verify_file(caFile);
            SSL_CTX_set_client_cert_cb(context.native_handle(), offerNoCertificate);
        });
        web::http::client::http_client client(server.baseUrl(), config);
        web::http::http_request request("LIST");
        request.set_request_uri("v1/ferrow/keys");
        // This request does not go through ApiCaller, so the token header is set here.
        request.headers().add("X-Kestrom-Token", server.logIn(roleId, secretId));
        const web::http::http_response response = client.request(request).get();
        // Only the status and the body are filled in; the last two Answer members stay empty.
        return Answer{response.status_code(), response.extract_string(true).get(), "", web::json::value()};
    }

    static std::unique_ptr<TestCertificateAuthority> authority_;
};

std::unique_ptr<TestCertificateAuthority> TlsTest::authority_;

TEST_F(TlsTest, ClientThatTrustsTheTestCaIsServedOverHttps)
{
    const KeyServerProcess server(httpsOptions());
    // The https scheme shows that the CA's arguments switched the listener to TLS.
    EXPECT_THAT(server.baseUrl(), StartsWith("https://127.0.0.1:"));

    const ApiCaller api(server, server.logIn(roleId, secretId));
    ASSERT_EQ(api.createKey("over-tls").status, 200);
    const Answer list = api.listKeys();
    EXPECT_EQ(list.status, 200);
    // Each test runs its own server, so the one key created must be the first one listed.
    EXPECT_EQ(list.json.at("data").at("keys").at(0).as_string(), "over-tls");
}

TEST_F(TlsTest, ClientThatDoesNotTrustTheTestCaIsRefused)
{
    const KeyServerProcess server(httpsOptions());
    // This config adds no CA, so the run-time test CA is not trusted and the handshake fails. The
    // timeout bounds the wait.
    web::http::client::http_client_config config;
    config.set_timeout(std::chrono::seconds(10));
    web::http::client::http_client client(server.baseUrl(), config);
    EXPECT_THROW(client.request("LIST", "v1/ferrow/keys").get(), web::http::http_exception);
}

TEST_F(TlsTest, ServerThatRequestsAClientCertificateServesAClientWithoutOne)
{
    const KeyServerProcess asking(httpsOptions({"--request-client-cert"}));
    // The counter is shared by the whole file, so it is reset before each server.
    certificateRequests = 0;
    EXPECT_EQ(listWithoutClientCertificate(asking).status, 200);
    // A count above zero shows that the server asked, and a status of 200 shows that it accepted
    // the refusal.
    EXPECT_GT(certificateRequests.load(), 0);

    const KeyServerProcess notAsking(httpsOptions());
    certificateRequests = 0;
    EXPECT_EQ(listWithoutClientCertificate(notAsking).status, 200);
    // Without the option the server never asks, so the callback never runs.
    EXPECT_EQ(certificateRequests.load(), 0);
}

} // namespace
