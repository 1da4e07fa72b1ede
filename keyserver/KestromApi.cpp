/*
 * Serves the key server's API: the login route and the ferrow key routes. answer splits the path
 * below the base into decoded segments. route handles login before any token check and requires a
 * valid X-Kestrom-Token for everything else. ferrow then dispatches the segments after its mount
 * to key listing, create, read, delete, config, rotate, encrypt and decrypt. Handlers throw
 * ApiError for bad input, and answer turns it into the error reply. The X-Kestrom-Namespace header
 * scopes both the token check and every key store call.
 */
#include "KestromApi.h"

#include "ApiError.h"
#include "RequestPath.h"

#include <cpprest/asyncrt_utils.h>

#include <algorithm>
#include <optional>
#include <system_error>

namespace {

using web::json::value;
using web::http::status_codes;

const std::string namespaceHeader = "X-Kestrom-Namespace";
const std::string tokenHeader = "X-Kestrom-Token";
const std::string listMethod = "LIST";

// front is taken by value, so the caller's vector is left unchanged and the extended copy is
// returned.
std::vector<std::string> joined(std::vector<std::string> front, const std::vector<std::string>& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

bool startsWith(const std::vector<std::string>& segments, const std::vector<std::string>& prefix)
{
    // The size is checked first because std::equal with one end reads as many segments as prefix
    // holds.
    return segments.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), segments.begin());
}

Reply methodNotAllowed()
{
    return errorReply(status_codes::MethodNotAllowed, "method not allowed on this path");
}

// A parse failure and a non-object body, such as an array or null, both give the same 400.
value bodyObject(const ReceivedRequest& request)
{
    std::error_code error;
    value body = value::parse(request.body, error);
    if (error || !body.is_object()) {
        throw ApiError(status_codes::BadRequest, "request body must be a JSON object");
    }
    return body;
}

std::string stringMember(const value& body, const std::string& name)
{
    // has_string_field also rejects a member that is present but not a string, such as "role_id":
    // 5, with the same message.
    if (!body.has_string_field(name)) {
        throw ApiError(status_codes::BadRequest, "missing string member \"" + name + "\"");
    }
    return body.at(name).as_string();
}

const std::string& checkedKeyName(const std::string& name)
{
    if (name.empty()) {
        throw ApiError(status_codes::BadRequest, "missing key name");
    }
    return name;
}

std::optional<int> requestedVersion(const ReceivedRequest& request)
{
    const auto query = decodedQuery(request.query);
    const auto found = query.find("key_version");
    // An absent or empty key_version means no version was requested.
    if (found == query.end() || found->second.empty()) {
        return std::nullopt;
    }
    const std::string& text = found->second;
    // Digits only, at most nine, so std::stoi cannot overflow or see a sign. For example, "12"
    // gives 12, while "-1" and "1.0" are refused.
    if (text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw ApiError(status_codes::BadRequest, "key_version must be a version number");
    }
    const int version = std::stoi(text);
    // key_version=0 is treated the same as no version.
    return version == 0 ? std::nullopt : std::optional<int>(version);
}

value keyJson(const KeyView& key)
{
    value versions = value::object();
    for (const auto& version : key.versions) {
        value entry = value::object();
        entry["creation_time"] = value::string(version.creationTime);
        // A version names its algorithm; the key's own name is at the top.
        entry["name"] = value::string(key.type);
        entry["public_key"] = value::string(version.publicKeyPem);
        // Versions are keyed by their number as a string, such as "2", because JSON object keys
        // are strings.
        versions[std::to_string(version.version)] = entry;
    }
    value data = value::object();
    data["name"] = value::string(key.name);
    data["type"] = value::string(key.type);
    data["latest_version"] = value::number(key.latestVersion);
    data["deletion_allowed"] = value::boolean(key.deletionAllowed);
    data["keys"] = versions;
    return data;
}

} // namespace

// The login route is v1/auth/<sentrel mount segments>/login and the ferrow route is v1/<ferrow
// mount segments>. Both are built once and compared as lists of decoded segments.
KestromApi::KestromApi(KeyStore& keys, TokenTable& tokens, const std::string& sentrelMount,
                       const std::string& ferrowMount)
    : keys_(keys),
      tokens_(tokens),
      loginRoute_(joined(joined({"v1", "auth"}, mountSegments(sentrelMount)), {"login"})),
      ferrowRoute_(joined({"v1"}, mountSegments(ferrowMount)))
{
}

Reply KestromApi::answer(const ReceivedRequest& request, const std::string& routePath)
{
    try {
        return route(request, decodedPathSegments(routePath));
    } catch (const ApiError& refusal) {
        return errorReply(refusal.status(), refusal.what());
    }
}

Reply KestromApi::route(const ReceivedRequest& request, const std::vector<std::string>& segments)
{
    // A missing namespace header counts as the empty namespace, for login and token checks alike.
    const std::string space = request.header(namespaceHeader).value_or("");
    // Login is matched before the token check because it is how a token is obtained. Only POST is
    // allowed on it.
    if (segments == loginRoute_) {
        return request.method == web::http::methods::POST ? logIn(request, space) : methodNotAllowed();
    }
    const auto token = request.header(tokenHeader);
    // A missing token, or one isValid rejects for this namespace, gets 403 before the path is
    // examined. So an unknown path also gets 403 without a usable token.
    if (!token || !tokens_.isValid(*token, space)) {
        return errorReply(status_codes::Forbidden, "permission denied");
    }
    if (startsWith(segments, ferrowRoute_)) {
        // The ferrow handlers see only the segments after the mount; for example,
        // v1/<mount>/keys/k becomes {"keys", "k"}.
        return ferrow(request, std::vector<std::string>(segments.begin() + ferrowRoute_.size(), segments.end()), space);
    }
    return errorReply(status_codes::NotFound, "unsupported path");
}

Reply KestromApi::logIn(const ReceivedRequest& request, const std::string& space)
{
    const value body = bodyObject(request);
    const RoleCredentials credentials{stringMember(body, "role_id"), stringMember(body, "secret_id")};
    const auto token = tokens_.logIn(credentials, space);
    // Credentials the token table does not accept are answered with 400, not 403.
    if (!token) {
        return errorReply(status_codes::BadRequest, "invalid role_id or secret_id");
    }
    value auth = value::object();
    auth["client_token"] = value::string(*token);
    value answer = value::object();
    answer["auth"] = auth;
    return Reply{status_codes::OK, answer};
}

Reply KestromApi::ferrow(const ReceivedRequest& request, const std::vector<std::string>& route,
                         const std::string& space)
{
    const auto& method = request.method;
    if (route.size() == 1 && route[0] == "keys") {
        // Listing uses the LIST method, so GET on the bare keys path gets 405.
        if (method != listMethod) {
            return methodNotAllowed();
        }
        value names = value::array();
        for (const auto& name : keys_.list(space)) {
            // Indexing at size() appends to the JSON array.
            names[names.size()] = value::string(name);
        }
        value data = value::object();
        data["keys"] = names;
        return dataReply(data);
    }
    if (route.size() == 2 && route[0] == "keys") {
        return keyOperation(request, checkedKeyName(route[1]), space);
    }
    // config and rotate both allow only POST. rotate needs no body, while config requires a
    // boolean deletion_allowed.
    if (route.size() == 3 && route[0] == "keys" && (route[2] == "config" || route[2] == "rotate")) {
        if (method != web::http::methods::POST) {
            return methodNotAllowed();
        }
        const std::string& name = checkedKeyName(route[1]);
        if (route[2] == "rotate") {
            return dataReply(keyJson(keys_.rotate(space, name)));
        }
        const value body = bodyObject(request);
        if (!body.has_boolean_field("deletion_allowed")) {
            throw ApiError(status_codes::BadRequest, "missing boolean member \"deletion_allowed\"");
        }
        return dataReply(keyJson(keys_.configure(space, name, body.at("deletion_allowed").as_bool())));
    }
    if (route.size() == 2 && (route[0] == "encrypt" || route[0] == "decrypt")) {
        if (method != web::http::methods::POST) {
            return methodNotAllowed();
        }
        const std::string& name = checkedKeyName(route[1]);
        return route[0] == "encrypt" ? encrypt(request, name, space) : decrypt(request, name, space);
    }
    return errorReply(status_codes::NotFound, "unsupported path");
}

Reply KestromApi::keyOperation(const ReceivedRequest& request, const std::string& name, const std::string& space)
{
    const auto& method = request.method;
    if (method == web::http::methods::GET) {
        return dataReply(keyJson(keys_.describe(space, name)));
    }
    if (method == web::http::methods::POST) {
        // The type is passed to the key store without being checked here.
        const std::string type = stringMember(bodyObject(request), "type");
        return dataReply(keyJson(keys_.create(space, name, type)));
    }
    if (method == web::http::methods::DEL) {
        keys_.remove(space, name);
        return emptyReply(status_codes::NoContent);
    }
    return methodNotAllowed();
}

Reply KestromApi::encrypt(const ReceivedRequest& request, const std::string& name, const std::string& space)
{
    // The query is read before the body, so a bad key_version is reported ahead of any body error.
    const std::optional<int> version = requestedVersion(request);
    Bytes plaintext;
    try {
        plaintext = utility::conversions::from_base64(stringMember(bodyObject(request), "plaintext"));
    } catch (const ApiError&) {
        throw;
    } catch (const std::exception&) {
        throw ApiError(status_codes::BadRequest, "plaintext must be standard Base64");
    }
    // The answer reports the version actually used, which is also embedded in the ciphertext text.
    const VersionedCiphertext ciphertext = keys_.encrypt(space, name, version, plaintext);
    value data = value::object();
    data["ciphertext"] = value::string(formatCiphertext(ciphertext));
    data["key_version"] = value::number(ciphertext.version);
    return dataReply(data);
}

Reply KestromApi::decrypt(const ReceivedRequest& request, const std::string& name, const std::string& space)
{
    // The version embedded in the ciphertext, not a query parameter, selects the key version for
    // decryption.
    const VersionedCiphertext ciphertext = parseCiphertext(stringMember(bodyObject(request), "ciphertext"));
    const Bytes plaintext = keys_.decrypt(space, name, ciphertext);
    value data = value::object();
    data["plaintext"] = value::string(utility::conversions::to_base64(plaintext));
    return dataReply(data);
}
