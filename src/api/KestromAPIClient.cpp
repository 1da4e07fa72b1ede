/*
 * Turns each key operation into a URL under v1/<ferrowMountPath> plus a JSON or empty request,
 * then hands it to executeRequestAndSetResponse. That loop calls executeRequest until the status
 * is a success, the status is one never retried, or the 30-second budget is spent. executeRequest
 * adds the headers and sends once through the transport. It answers a 403 with logIn and a single
 * resend, then folds the answer into a result object shaped body.data with statusCode and errors,
 * which the loop reads back into the response. The token lives in TokenHolder under the client's
 * credentials: logIn stores it there and setHeaders reads it from there.
 */
#include "api/KestromAPIClient.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <cpprest/asyncrt_utils.h>

#include "api/DefaultHttpClient.h"
#include "api/KestromAuthenticationException.h"
#include "api/RetryClock.h"
#include "api/TokenHolder.h"
#include "helpers/JsonFromStream.h"
#include "helpers/RequestHelper.h"
#include "helpers/TracePoint.h"
#include "models/LoginPayload.h"
#include "models/LoginResponse.h"
#include "utils/TextConversion.h"
#include "utils/VersionedKeyName.h"

namespace {

// setHeaders removes Accept and the token header before adding them, so a request that passes
// through it again never carries either twice.
const char* const AcceptHeader = "Accept";
const char* const TokenHeader = "X-Kestrom-Token";
const char* const NamespaceHeader = "X-Kestrom-Namespace";

// Delays run 200, 400, 800, 1600, 3200, then 5000 ms each time. A failure seen 30000 ms or more
// after the first attempt began ends the loop instead of sleeping.
constexpr int32_t FirstRetryDelayMs = 200;
constexpr int32_t MaxRetryDelayMs = 5000;
constexpr long long RetryBudgetMs = 30000;

// Used for statuses and elapsed times in trace and error text.
std::u16string decimal(long long number) { return toUtf16(std::to_string(number)); }

// Exception messages are UTF-8 as a rule; one that is not still has to reach the trace and the
// response's error text instead of failing the conversion inside an error handler.
std::u16string messageOf(const std::exception& e)
{
    // When the UTF-8 conversion throws, Latin-1 is used instead, which gives every byte a
    // character of its own.
    try {
        return toUtf16(e.what());
    } catch (const std::exception&) {
        return utility::conversions::latin1_to_utf16(e.what());
    }
}

// version means something only when hasVersion is true.
struct VersionedName {
    std::u16string name;
    std::u16string version;
    bool hasVersion;
};

VersionedName splitVersionSuffix(const std::u16string& name)
{
    // Only exactly two parts count as name plus version. Any other result leaves the whole name
    // unchanged and no version.
    const std::vector<std::string> parts = parseVersionedKeyName(toUtf8(name));
    if (parts.size() != 2) {
        return {name, std::u16string(), false};
    }
    return {toUtf16(parts[0]), toUtf16(parts[1]), true};
}

// Sending a request drains its body stream, and the library cannot send one request object twice.
// Every attempt after the first therefore sends a request of its own: the caller's method and
// headers and a copy of the body that bodyKeeper holds (bodyKeeper is never sent, so its body stays
// whole for every later attempt: a retried encryption must not arrive empty).
web::http::http_request requestForAttempt(const web::http::http_request& original,
                                          web::http::http_request& bodyKeeper)
{
    web::http::http_request attempt(original.method());
    // These headers already hold a token from an earlier setHeaders. setHeaders replaces it for
    // this attempt, so a token refreshed by a login on an earlier attempt is the one sent.
    attempt.headers() = original.headers();
    RequestHelper::copyRequestBody(&bodyKeeper, &attempt);
    return attempt;
}

void traceNotRetrying(int status, const std::u16string& url)
{
    writeTrace([&] {
        return u"KestromAPIClient::executeRequestAndSetResponse: not retrying status=" + decimal(status) + u" url=" +
               url;
    });
}

}  // namespace

// Delegates to the full constructor with the process-wide transport.
KestromAPIClient::KestromAPIClient(std::u16string baseUrl, std::u16string kestromNamespace,
                                   std::u16string sentrelMountPath, std::u16string ferrowMountPath,
                                   SentrelCredentials credentials)
    : KestromAPIClient(std::move(baseUrl), std::move(kestromNamespace), std::move(sentrelMountPath),
                       std::move(ferrowMountPath), std::move(credentials), DefaultHttpClient::GetInstance())
{
}

// Stores the settings as given; nothing is checked or sent until an operation runs.
KestromAPIClient::KestromAPIClient(std::u16string baseUrl, std::u16string kestromNamespace,
                                   std::u16string sentrelMountPath, std::u16string ferrowMountPath,
                                   SentrelCredentials credentials, IHttpClient* httpClient)
    : baseUrl(std::move(baseUrl)),
      kestromNamespace(std::move(kestromNamespace)),
      sentrelMountPath(std::move(sentrelMountPath)),
      ferrowMountPath(std::move(ferrowMountPath)),
      keyTypeMap(getDefaultKeyTypes()),
      httpClient(httpClient),
      credentials(std::move(credentials))
{
}

std::map<std::u16string, std::u16string> KestromAPIClient::getDefaultKeyTypes()
{
    // Keys are the host's type names; values are what createKey writes into the payload's type.
    return {{u"RSA_2048", u"rsa-2048"}};
}

std::u16string KestromAPIClient::getKestromApiBaseUrl() { return baseUrl; }

// ---- Key server operations ----

int KestromAPIClient::createKey(std::u16string name, CreateKeyPayload& payload, ResponseBase& response)
{
    // The whole name, a version suffix included, is the name of the new key.
    const std::u16string url = keyUrl(u"keys", name).toString();
    // The caller's payload is rewritten in place and carries the server's type name afterwards.
    // The URL is built first, so a bad name throws before an unknown type does.
    payload.setType(keyTypeMap.at(payload.getType()));
    return sendJson(web::http::methods::POST, url, payload, response);
}

int KestromAPIClient::deleteKey(std::u16string name, ResponseBase& response)
{
    // The request names the base key only; the version suffix is not sent.
    const std::u16string url = keyUrl(u"keys", splitVersionSuffix(name).name).toString();
    return executeRequestAndSetResponse(web::http::http_request(web::http::methods::DEL), url, response);
}

int KestromAPIClient::encryptData(std::u16string name, IExportableAsJson& payload, ResponseBase& response)
{
    const VersionedName versioned = splitVersionSuffix(name);
    // With the default mount path, "k1?version=3" becomes .../v1/ferrow/encrypt/k1 with the query
    // key_version=3.
    KeyServerUrl url = keyUrl(u"encrypt", versioned.name);
    if (versioned.hasVersion) {
        url.appendQuery(u"key_version", versioned.version);
    }
    return sendJson(web::http::methods::POST, url.toString(), payload, response);
}

int KestromAPIClient::decryptData(std::u16string name, IExportableAsJson& payload, ResponseBase& response)
{
    // Unlike encryptData, no version query is sent.
    const std::u16string url = keyUrl(u"decrypt", splitVersionSuffix(name).name).toString();
    return sendJson(web::http::methods::POST, url, payload, response);
}

int KestromAPIClient::configKey(std::u16string name, IExportableAsJson& payload, ResponseBase& response)
{
    // Gives v1/<ferrowMountPath>/keys/<name>/config.
    const std::u16string url = keyUrl(u"keys", splitVersionSuffix(name).name).appendPath(u"config").toString();
    return sendJson(web::http::methods::POST, url, payload, response);
}

int KestromAPIClient::getKey(std::u16string name, ResponseBase& response)
{
    const std::u16string url = keyUrl(u"keys", splitVersionSuffix(name).name).toString();
    return executeRequestAndSetResponse(web::http::http_request(web::http::methods::GET), url, response);
}

int KestromAPIClient::listKeys(ResponseBase& response)
{
    const std::u16string url = ferrowUrl(u"keys").toString();
    // LIST has no method constant in the library, so it is built from its name.
    return executeRequestAndSetResponse(web::http::http_request(U("LIST")), url, response);
}

KeyServerUrl KestromAPIClient::ferrowUrl(const std::u16string& collection) const
{
    // With the default mount path and collection "keys" this gives <base>/v1/ferrow/keys.
    KeyServerUrl url(baseUrl);
    url.appendPath(u"v1").appendPath(ferrowMountPath).appendPath(collection);
    return url;
}

KeyServerUrl KestromAPIClient::keyUrl(const std::u16string& collection, const std::u16string& name) const
{
    // Refused before the base URL is even looked at: nothing about such a request can be right.
    KeyServerUrl::checkKeyName(name);
    KeyServerUrl url = ferrowUrl(collection);
    url.appendKeyName(name);
    return url;
}

int KestromAPIClient::sendJson(const web::http::method& method, const std::u16string& url,
                               const IExportableAsJson& payload, ResponseBase& response)
{
    web::http::http_request request(method);
    // The body is set once. executeRequestAndSetResponse copies it before the first send so that
    // every later attempt can send it again.
    request.set_body(payload.toJson());
    return executeRequestAndSetResponse(request, url, response);
}

// ---- Request execution, login and retries ----

int KestromAPIClient::executeRequestAndSetResponse(web::http::http_request request, std::u16string url,
                                                   ResponseBase& response)
{
    // result outlives each attempt; the handler below reads the status that the exchange which
    // last filled it wrote there.
    web::json::value result;
    int32_t delayMs = FirstRetryDelayMs;
    RetryClock& clock = RetryClock::current();
    const std::chrono::steady_clock::time_point start = clock.now();

    // bodyKeeper only stores the body and is never sent.
    web::http::http_request bodyKeeper(request.method());
    bool bodyKept = false;

    for (;;) {
        try {
            if (!bodyKept) {
                RequestHelper::copyRequestBody(&request, &bodyKeeper);
                bodyKept = true;
                // Nothing has been sent yet, so the caller's request still holds its whole body: the
                // first attempt sends it as it is and spares a third copy of the body.
                executeRequest(request, url, result);
            } else {
                executeRequest(requestForAttempt(request, bodyKeeper), url, result);
            }

            // executeRequest wrote the status into body.data, so data holds at least statusCode
            // even when the answer had no body.
            const web::json::value data = result[U("body")][U("data")];
            // The qualified call runs only ResponseBase's reading (status and errors). The derived
            // type's own fields are read, through the virtual call below, only on success.
            response.ResponseBase::fromJson(data);
            const int status = response.getStatusCode();
            if (isSuccessStatus(status)) {
                static_cast<IImportableFromJson&>(response).fromJson(data);
                return 0;
            }
            if (isNonRetryableStatus(status)) {
                traceNotRetrying(status, url);
                return -1;
            }
            // A retryable status becomes an exception so it takes the same path as a transport
            // failure. Without server error text the status is used, e.g. "Kestrom request failed
            // with HTTP status 503".
            std::u16string failure = response.getErrors();
            if (failure.empty()) {
                failure = u"Kestrom request failed with HTTP status " + decimal(status);
            }
            throw std::runtime_error(toUtf8(failure));
        } catch (const KestromAuthenticationException&) {
            throw;
        } catch (const std::exception& e) {
            const long long elapsedMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
            // 0 when no exchange has filled result yet; 0 is not in the non-retryable list, so
            // such a failure is retried.
            const int recordedStatus = getStatusCode(result);
            if (isNonRetryableStatus(recordedStatus)) {
                traceNotRetrying(recordedStatus, url);
                return -1;
            }
            const std::u16string message = messageOf(e);
            // The message of the failure that ends the loop becomes the response's error text.
            if (elapsedMs >= RetryBudgetMs) {
                writeTrace([&] {
                    return u"KestromAPIClient::executeRequestAndSetResponse failed after " + decimal(elapsedMs) +
                           u"ms. e.what()=" + message + u" url=" + url;
                });
                response.setErrors(message);
                return -1;
            }
            writeTrace([&] {
                return u"KestromAPIClient::executeRequestAndSetResponse retrying after " + decimal(elapsedMs) +
                       u"ms. e.what()=" + message + u" url=" + url;
            });
            // Timing and sleeping both go through the same RetryClock, so the elapsed time counts
            // sleeps as well as exchanges.
            clock.sleepFor(std::chrono::milliseconds(delayMs));
            // Doubles each time until capped: 3200 ms becomes 5000, not 6400.
            delayMs = std::min(delayMs * 2, MaxRetryDelayMs);
        }
    }
}

void KestromAPIClient::executeRequest(web::http::http_request request, std::u16string url, web::json::value& result)
{
    // http_request is a handle to a shared message, so these headers land on the caller's request
    // object too.
    setHeaders(request);
    // Copied before anything is sent, while the body stream is still unread.
    web::http::http_request spare(request.method());
    RequestHelper::copyRequestBody(&request, &spare);

    writeTrace([&] {
        return u"KestromAPIClient::executeRequest: method=" + toUtf16(request.method()) + u" url=" + url;
    });
    // A transport failure throws out of here and is retried by the caller's loop.
    web::http::http_response answer = httpClient->execute(request, url);
    // Only one login and one resend per exchange. A second 403 is recorded like any status and,
    // being non-retryable, ends the loop with -1.
    if (answer.status_code() == web::http::status_codes::Forbidden) {
        writeTrace([] { return std::u16string(u"KestromAPIClient::executeRequest: Requires Login via Sentrel"); });
        // A refused login throws KestromAuthenticationException. A login that fails in transport
        // throws the library's exception, which the loop retries.
        if (!logIn()) {
            throw KestromAuthenticationException();
        }
        // setHeaders reads the token again, now the one logIn just stored.
        setHeaders(spare);
        answer = httpClient->execute(spare, url);
    }

    const int status = answer.status_code();
    const web::json::value body = getJsonFromStream(answer.body());
    result[U("body")] = body;
    if (!isSuccessStatus(status)) {
        // On failure the server's "errors" field, or null, is put next to the status so that
        // ResponseBase reads it. On success data stays as the server sent it.
        result[U("body")][U("data")][U("errors")] =
            body.has_field(U("errors")) ? body.at(U("errors")) : web::json::value::null();
    }
    // Written last, so it overwrites any statusCode field the server sent.
    result[U("body")][U("data")][U("statusCode")] = web::json::value::number(status);

    writeTrace([&] { return u"KestromAPIClient::executeRequest: url=" + url + u" status_code=" + decimal(status); });
}

void KestromAPIClient::setHeaders(web::http::http_request request)
{
    web::http::http_headers& headers = request.headers();
    // Removing first keeps each header single when a request passes through twice (a retried copy,
    // or the resend after a login).
    headers.remove(AcceptHeader);
    headers.remove(TokenHeader);
    headers.add(AcceptHeader, U("*/*"));
    const std::u16string token =
        TokenHolder::GetInstance()->GetToken(credentials.getRoleId(), credentials.getSecretId());
    headers.add(TokenHeader, toUtf8(token));
    if (!kestromNamespace.empty()) {
        headers.remove(NamespaceHeader);
        headers.add(NamespaceHeader, toUtf8(kestromNamespace));
    }
}

bool KestromAPIClient::logIn()
{
    // With the default mount path this gives <base>/v1/auth/sentrel/login.
    const std::u16string url =
        KeyServerUrl(baseUrl).appendPath(u"v1").appendPath(u"auth").appendPath(sentrelMountPath).appendPath(u"login")
            .toString();
    web::http::http_request request(web::http::methods::POST);
    // The login carries no token, only the namespace header.
    request.set_body(LoginPayload(credentials.getRoleId(), credentials.getSecretId()).toJson());
    if (!kestromNamespace.empty()) {
        request.headers().add(NamespaceHeader, toUtf8(kestromNamespace));
    }

    writeTrace([&] { return u"KestromAPIClient::logIn: url=" + url; });
    // Sent once, with no retry and no 403 handling of its own.
    web::http::http_response answer = httpClient->execute(request, url);
    const int status = answer.status_code();
    writeTrace([&] { return u"KestromAPIClient::logIn: status_code=" + decimal(status); });
    // Any status other than 200 returns false, 204 included.
    if (status != web::http::status_codes::OK) {
        return false;
    }

    web::json::value body = getJsonFromStream(answer.body());
    LoginResponse login;
    login.fromJson(body[U("auth")]);
    // Every later setHeaders with the same credentials sends this token.
    TokenHolder::GetInstance()->SetToken(credentials.getRoleId(), credentials.getSecretId(), login.getClientToken());
    return true;
}

// 200, 204 and 0 are the success statuses; any other, 201 included, counts as a failure.
bool KestromAPIClient::isSuccessStatus(int status) { return status == 200 || status == 204 || status == 0; }

bool KestromAPIClient::isNonRetryableStatus(int status)
{
    // A status listed here ends the loop at once with -1. Any other failing status, 503 or 429 for
    // example, is retried until the budget runs out.
    switch (status) {
    case 400:
    case 401:
    case 403:
    case 404:
    case 405:
    case 409:
    case 422:
        return true;
    default:
        return false;
    }
}

int KestromAPIClient::getStatusCode(const web::json::value& result)
{
    // Also 0 when statusCode is present but not an integer.
    if (!result.has_field(U("body")) || !result.at(U("body")).has_field(U("data"))) {
        return 0;
    }
    const web::json::value& data = result.at(U("body")).at(U("data"));
    if (!data.has_field(U("statusCode")) || !data.at(U("statusCode")).is_integer()) {
        return 0;
    }
    return data.at(U("statusCode")).as_integer();
}
