/*
 * Sends test requests to a running key server through cpprestsdk and returns each response read
 * whole. send and sendText build a request, and the key helpers build paths and JSON bodies on top
 * of send. Every request goes through exchange, which adds the token and namespace headers, waits
 * for the response and fills an Answer. The caller keeps only a reference to the server process,
 * so that object must outlive it.
 */
#include "ApiCaller.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/base_uri.h>

#include <system_error>
#include <utility>

ApiCaller::ApiCaller(const KeyServerProcess& server, std::string token, std::string space)
    : server_(server), token_(std::move(token)), space_(std::move(space))
{
}

Answer ApiCaller::send(const std::string& method, const std::string& path,
                       const std::optional<web::json::value>& body) const
{
    web::http::http_request request(method);
    request.set_request_uri(path);
    if (body) {
        request.set_body(*body);
    }
    return exchange(std::move(request));
}

Answer ApiCaller::sendText(const std::string& method, const std::string& path, const std::string& body) const
{
    web::http::http_request request(method);
    request.set_request_uri(path);
    // The text goes out unparsed but labelled as JSON, so tests can send malformed JSON or wrong
    // field types that a web::json::value body could not express.
    request.set_body(body, "application/json");
    return exchange(std::move(request));
}

Answer ApiCaller::createKey(const std::string& name) const
{
    return send("POST", "v1/ferrow/keys/" + encodedName(name), web::json::value::parse(R"({"type":"rsa-2048"})"));
}

Answer ApiCaller::getKey(const std::string& name) const
{
    return send("GET", "v1/ferrow/keys/" + encodedName(name));
}

Answer ApiCaller::listKeys() const
{
    return send("LIST", "v1/ferrow/keys");
}

Answer ApiCaller::encrypt(const std::string& name, const std::vector<unsigned char>& plaintext,
                          const std::string& query) const
{
    web::json::value body = web::json::value::object();
    body["plaintext"] = web::json::value::string(utility::conversions::to_base64(plaintext));
    // The query is appended after the encoded name as given: encrypt("k", bytes, "key_version=1")
    // posts to "v1/ferrow/encrypt/k?key_version=1".
    return send("POST", "v1/ferrow/encrypt/" + encodedName(name) + (query.empty() ? "" : "?" + query), body);
}

Answer ApiCaller::decrypt(const std::string& name, const std::string& ciphertext) const
{
    web::json::value body = web::json::value::object();
    body["ciphertext"] = web::json::value::string(ciphertext);
    return send("POST", "v1/ferrow/decrypt/" + encodedName(name), body);
}

Answer ApiCaller::exchange(web::http::http_request request) const
{
    if (!token_.empty()) {
        request.headers().add("X-Kestrom-Token", token_);
    }
    if (!space_.empty()) {
        request.headers().add("X-Kestrom-Namespace", space_);
    }
    // A new client is built for every request, and .get() blocks until the response arrives; a
    // transport failure comes out as an exception rather than as an Answer.
    web::http::client::http_client client(server_.baseUrl(), server_.clientConfig());
    const web::http::http_response response = client.request(request).get();
    Answer answer;
    answer.status = response.status_code();
    answer.contentType = response.headers().content_type();
    const std::vector<unsigned char> body = response.extract_vector().get();
    answer.text.assign(body.begin(), body.end());
    std::error_code error;
    // The error_code overload of parse does not throw, so a body that is not JSON, an empty one
    // included, leaves json null while text still holds it.
    const web::json::value parsed = web::json::value::parse(answer.text, error);
    answer.json = error ? web::json::value::null() : parsed;
    return answer;
}

std::string encodedName(const std::string& name)
{
    return web::uri::encode_data_string(name);
}

std::vector<unsigned char> patternBytes(std::size_t length)
{
    std::vector<unsigned char> bytes(length);
    for (std::size_t index = 0; index < length; ++index) {
        // The cast wraps at 256: index 256 gives 0, and index 257 gives 1.
        bytes[index] = static_cast<unsigned char>(index);
    }
    return bytes;
}
