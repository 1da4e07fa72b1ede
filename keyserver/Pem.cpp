/*
 * Builds the PEM text by DER-encoding the public key into a string, Base64-encoding that with a
 * line break every 64 characters, and wrapping it in the BEGIN and END lines.
 */
#include "Pem.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

std::string publicKeyPem(const CryptoPP::RSA::PublicKey& key)
{
    std::string der;
    CryptoPP::StringSink derSink(der);
    key.DEREncode(derSink);

    constexpr bool insertLineBreaks = true;
    constexpr int lineLength = 64;
    std::string base64;
    // StringSource with pumpAll true runs the whole chain at once and takes ownership of the
    // encoder and sink passed by new.
    CryptoPP::StringSource(der, true,
        new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), insertLineBreaks, lineLength));
    // The encoder ends the last line itself.
    return "-----BEGIN PUBLIC KEY-----\n" + base64 + "-----END PUBLIC KEY-----\n";
}
