#pragma once

// ApiCaller: a plain cpprestsdk client for talking to ekm-keyserver in tests, with the token and
// namespace headers of one login, and answers read whole (status, text, JSON when it is JSON).

#include "KeyServerProcess.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <optional>
#include <string>
#include <vector>

struct Answer {
    web::http::status_code status = 0;
    std::string text;
    std::string contentType;
    web::json::value json;  // null when the body is not JSON
};

class ApiCaller {
public:
    // token and space: the headers "X-Kestrom-Token" and "X-Kestrom-Namespace", left out when empty.
    explicit ApiCaller(const KeyServerProcess& server, std::string token = "", std::string space = "");

    // path is relative to the base URL and already percent-encoded, e.g. "v1/ferrow/keys/a%2Fb".
    Answer send(const std::string& method, const std::string& path,
                const std::optional<web::json::value>& body = std::nullopt) const;
    Answer sendText(const std::string& method, const std::string& path, const std::string& body) const;

    // The Ferrow key operations by key name (percent-encoded here).
    Answer createKey(const std::string& name) const;
    Answer getKey(const std::string& name) const;
    Answer listKeys() const;
    Answer encrypt(const std::string& name, const std::vector<unsigned char>& plaintext,
                   const std::string& query = "") const;
    Answer decrypt(const std::string& name, const std::string& ciphertext) const;

private:
    Answer exchange(web::http::http_request request) const;

    const KeyServerProcess& server_;
    std::string token_;
    std::string space_;
};

// Every byte but the unreserved characters of RFC 3986 as "%XX": encodedName("a/b") -> "a%2Fb".
std::string encodedName(const std::string& name);

// Bytes 0, 1, 2, ... of the given length, wrapping at 256.
std::vector<unsigned char> patternBytes(std::size_t length);
