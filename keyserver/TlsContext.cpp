/*
 * Configures a boost::asio SSL context for the server. It sets a protocol floor, loads the
 * certificate chain and key from files and checks that the key matches the certificate. Optionally
 * it adds a client-certificate request whose verification always succeeds.
 */
#include "TlsContext.h"

#include <boost/asio/ssl/verify_context.hpp>
#include <openssl/ssl.h>

void configureServerTls(boost::asio::ssl::context& context, const TlsSettings& settings)
{
    using boost::asio::ssl::context_base;
    context.set_options(context_base::default_workarounds | context_base::no_sslv2 | context_base::no_sslv3 |
                        context_base::no_tlsv1 | context_base::no_tlsv1_1);
    context.use_certificate_chain_file(settings.certificateFile);
    context.use_private_key_file(settings.keyFile, context_base::pem);
    // A mismatch is raised here as invalid_argument rather than surfacing later at a handshake.
    if (!SSL_CTX_check_private_key(context.native_handle())) {
        throw boost::system::system_error(boost::asio::error::invalid_argument,
                                          "the TLS key does not match the certificate");
    }
    if (settings.requestClientCertificate) {
        // verify_peer without fail_if_no_peer_cert: ask, and let a client without one through.
        context.set_verify_mode(boost::asio::ssl::verify_peer);
        context.set_verify_callback([](bool, boost::asio::ssl::verify_context&) { return true; });
        // OpenSSL needs a session id context once peer verification is on, or session resumption
        // fails. The length leaves out the string's terminator.
        static const unsigned char sessionContext[] = "ekm-keyserver";
        SSL_CTX_set_session_id_context(context.native_handle(), sessionContext, sizeof sessionContext - 1);
    }
}
