/*
 * Generates an RSA key with Crypto++ and keeps one public key per bit size for the life of the
 * process. The public half is given in both its SubjectPublicKeyInfo and its PKCS#1 PEM form, next
 * to its modulus and exponent. testRsaKey builds a key only on the first request for a size,
 * through makeKey and pemObject.
 */
#include "TestRsaKeys.h"

#include <map>
#include <mutex>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

namespace {

TestRsaKey makeKey(unsigned int bits)
{
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::InvertibleRSAFunction privateKey;
    privateKey.Initialize(rng, bits, CryptoPP::Integer(65537));
    CryptoPP::RSAFunction publicKey(privateKey);

    std::string subjectPublicKeyInfo;
    CryptoPP::StringSink subjectPublicKeyInfoSink(subjectPublicKeyInfo);
    // DEREncode writes the SubjectPublicKeyInfo structure with its algorithm identifier, while
    // DEREncodePublicKey below writes only the bare modulus-and-exponent sequence.
    publicKey.DEREncode(subjectPublicKeyInfoSink);
    std::string pkcs1;
    CryptoPP::StringSink pkcs1Sink(pkcs1);
    publicKey.DEREncodePublicKey(pkcs1Sink);

    return TestRsaKey{pemObject("PUBLIC KEY", subjectPublicKeyInfo), pemObject("RSA PUBLIC KEY", pkcs1),
                      publicKey.GetModulus(), publicKey.GetPublicExponent()};
}

}  // namespace

const TestRsaKey& testRsaKey(unsigned int bits)
{
    static std::mutex mutex;
    static std::map<unsigned int, TestRsaKey> keys;
    // The lock covers both the lookup and the slow generation, so two first calls for one size
    // make a single key; the returned reference stays valid because std::map never moves its
    // nodes.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = keys.find(bits);
    if (found == keys.end()) found = keys.emplace(bits, makeKey(bits)).first;
    return found->second;
}

std::string pemObject(const std::string& label, const std::string& der)
{
    std::string body;
    CryptoPP::StringSource source(der, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(body), true, 64));
    return "-----BEGIN " + label + "-----\n" + body + "-----END " + label + "-----\n";
}
