/*
 * Wraps four key-server POST endpoints. Each builds a JSON body, appends the URL-encoded key name
 * to a fixed path and hands both to post. post makes a fresh http_client per request, attaches the
 * stored token and blocks on the answer. It then unwraps the answer's "data" member, so callers
 * get either the member they need or an exception.
 */
#include "BareKeyServerClient.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/http_client.h>
#include <cpprest/uri_builder.h>

#include <chrono>
#include <stdexcept>
#include <utility>

BareKeyServerClient::BareKeyServerClient(std::string baseUrl, std::string token)
    : baseUrl(std::move(baseUrl)), token(std::move(token))
{
}

std::string BareKeyServerClient::encrypt(const std::string& keyName, const std::vector<uint8_t>& plaintext) const
{
    web::json::value body = web::json::value::object();
    // The bytes travel as Base64 text, while the returned ciphertext stays as the server's text
    // and is not decoded.
    body["plaintext"] = web::json::value::string(utility::conversions::to_base64(plaintext));
    return post("v1/ferrow/encrypt/" + web::uri::encode_data_string(keyName), body).at("ciphertext").as_string();
}

std::vector<uint8_t> BareKeyServerClient::decrypt(const std::string& keyName, const std::string& ciphertext) const
{
    web::json::value body = web::json::value::object();
    body["ciphertext"] = web::json::value::string(ciphertext);
    const web::json::value data = post("v1/ferrow/decrypt/" + web::uri::encode_data_string(keyName), body);
    // from_base64 turns the answer's Base64 text back into bytes, so decrypt of encrypt's result
    // yields the original plaintext bytes.
    return utility::conversions::from_base64(data.at("plaintext").as_string());
}

void BareKeyServerClient::createKey(const std::string& keyName) const
{
    web::json::value body = web::json::value::object();
    body["type"] = web::json::value::string("rsa-2048");
    post("v1/ferrow/keys/" + web::uri::encode_data_string(keyName), body);
}

void BareKeyServerClient::rotateKey(const std::string& keyName) const
{
    post("v1/ferrow/keys/" + web::uri::encode_data_string(keyName) + "/rotate", web::json::value::object());
}

web::json::value BareKeyServerClient::post(const std::string& path, const web::json::value& body) const
{
    web::http::client::http_client_config config;
    config.set_timeout(std::chrono::seconds(30));
    web::uri_builder url(baseUrl);
    // The false argument leaves path unencoded. The callers already encoded the key name, so
    // encoding here would encode it a second time.
    url.append_path(path, false);
    web::http::client::http_client client(url.to_uri(), config);

    web::http::http_request request(web::http::methods::POST);
    request.headers().add("Accept", "*/*");
    request.headers().add("X-Kestrom-Token", token);
    request.set_body(body);
    // get() blocks the calling thread until the response arrives or the 30-second timeout throws.
    web::http::http_response answer = client.request(request).get();
    if (answer.status_code() != web::http::status_codes::OK) {
        throw std::runtime_error("POST /" + path + " answered " + std::to_string(answer.status_code()));
    }
    // extract_json(true) parses the body whatever its Content-Type, and at() throws when the
    // answer has no "data" member.
    return answer.extract_json(true).get().at("data");
}
