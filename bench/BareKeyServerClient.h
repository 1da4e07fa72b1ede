// The key server's encryption endpoints reached with cpprestsdk alone: the yardstick the module's
// exports are measured against. Every exchange builds its own http_client with a 30-second
// timeout, sends the same headers and body the module sends, waits for the answer and reads it
// as JSON; nothing else. The token comes from one login made beforehand, so no exchange ever
// needs another one.
//
// Also creates and rotates keys for the benchmarks' set-up. Holds no mutable state: one object
// may serve several threads.
#pragma once

#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <cstdint>
#include <string>
#include <vector>

class BareKeyServerClient {
public:
    // baseUrl as ekm-keyserver prints it; token from a Sentrel login in the root namespace.
    BareKeyServerClient(std::string baseUrl, std::string token);

    // POST v1/ferrow/encrypt/<name> {"plaintext":"<Base64>"}: the ciphertext text.
    std::string encrypt(const std::string& keyName, const std::vector<uint8_t>& plaintext) const;
    // POST v1/ferrow/decrypt/<name> {"ciphertext":"..."}: the plaintext bytes.
    std::vector<uint8_t> decrypt(const std::string& keyName, const std::string& ciphertext) const;

    void createKey(const std::string& keyName) const;
    // Adds the key's next version.
    void rotateKey(const std::string& keyName) const;

private:
    // One exchange on a fresh client; throws std::runtime_error unless the answer is 200, and
    // returns the answer's "data".
    web::json::value post(const std::string& path, const web::json::value& body) const;

    std::string baseUrl;
    std::string token;
};
