/*
 * Does the test's own key administration on the key server over HTTP. The constructor logs in once
 * with the administrator's pair, so the server must already be running; ExportsTest declares
 * server before admin for that reason. Every request carries that token and the marker header,
 * which moduleRequests() uses to leave these requests out. Each answer's data.keys object becomes
 * a map from version number to public key.
 */
#include "KeyServerAdmin.h"

#include <stdexcept>

#include <cpprest/http_client.h>
#include <cpprest/uri.h>

namespace {

// The name is percent-encoded, so a name with reserved characters stays a single path segment.
std::string keyPath(const std::string& name) { return "v1/ferrow/keys/" + web::uri::encode_data_string(name); }

}  // namespace

KeyServerAdmin::KeyServerAdmin(const KeyServerProcess& server)
    : server(server), token(server.logIn(roleId, secretId))
{
}

std::map<int, std::string> KeyServerAdmin::createKey(const std::string& name) const
{
    return send("POST", keyPath(name), R"({"type":"rsa-2048"})");
}

std::map<int, std::string> KeyServerAdmin::rotate(const std::string& name) const
{
    return send("POST", keyPath(name) + "/rotate", "");
}

std::map<int, std::string> KeyServerAdmin::publicKeys(const std::string& name) const
{
    return send("GET", keyPath(name), "");
}

void KeyServerAdmin::allowDeletion(const std::string& name, bool allowed) const
{
    // The returned map is dropped, but send still throws unless the answer is 200 and has the
    // data.keys shape.
    send("POST", keyPath(name) + "/config", std::string(R"({"deletion_allowed":)") + (allowed ? "true" : "false") + "}");
}

std::map<int, std::string> KeyServerAdmin::send(const std::string& method, const std::string& path,
                                                const std::string& body) const
{
    web::http::client::http_client client(server.baseUrl(), server.clientConfig());
    web::http::http_request request(method);
    request.set_request_uri(path);
    request.headers().add("X-Kestrom-Token", token);
    request.headers().add(marker, "1");
    if (!body.empty()) request.set_body(body, "application/json");
    const web::http::http_response response = client.request(request).get();
    // Any status other than 200 throws, with the method, path and status in the message.
    if (response.status_code() != web::http::status_codes::OK) {
        throw std::runtime_error(method + " " + path + " answered " + std::to_string(response.status_code()));
    }
    const web::json::value answer = response.extract_json(true).get();
    std::map<int, std::string> keys;
    for (const auto& version : answer.at("data").at("keys").as_object()) {
        // Versions come as text keys: "3" becomes 3, and std::map then orders the versions by
        // number.
        keys[std::stoi(version.first)] = version.second.at("public_key").as_string();
    }
    return keys;
}
