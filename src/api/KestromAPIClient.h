// The key server client over its REST API. One client serves one key-repository operation on one
// thread and has no lock; what it shares with other threads is the token holder, the configuration
// store read for the trace switch and the transport. Every request carries the token held for the
// client's credentials; a 403 is answered with one Sentrel login and one resend, and failures that
// may pass are retried for 30 seconds (200 ms first, doubling up to 5000 ms). Every attempt, and the
// resend after a login, sends the full original body.
#pragma once

#include <map>
#include <string>

#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include "api/IHttpClient.h"
#include "api/IKestromAPIClient.h"
#include "api/KeyServerUrl.h"
#include "api/SentrelCredentials.h"

class KestromAPIClient : public IKestromAPIClient {
public:
    // Sends through the process-wide transport.
    KestromAPIClient(std::u16string baseUrl, std::u16string kestromNamespace, std::u16string sentrelMountPath,
                     std::u16string ferrowMountPath, SentrelCredentials credentials);
    // Sends through httpClient, which is not owned. REQUIRES: httpClient outlives the client.
    KestromAPIClient(std::u16string baseUrl, std::u16string kestromNamespace, std::u16string sentrelMountPath,
                     std::u16string ferrowMountPath, SentrelCredentials credentials, IHttpClient* httpClient);

    // Key names may carry a version suffix ("k1?version=3"). createKey sends the whole name; the
    // others send the base name, and encryptData sends the version as the query "key_version".
    // A name that is empty, "." or ".." (after the suffix is removed) throws std::invalid_argument and
    // nothing is sent; createKey throws std::out_of_range for a type it cannot map.
    int createKey(std::u16string name, CreateKeyPayload& payload, ResponseBase& response) override;
    int deleteKey(std::u16string name, ResponseBase& response) override;
    int encryptData(std::u16string name, IExportableAsJson& payload, ResponseBase& response) override;
    int decryptData(std::u16string name, IExportableAsJson& payload, ResponseBase& response) override;
    int configKey(std::u16string name, IExportableAsJson& payload, ResponseBase& response) override;
    int getKey(std::u16string name, ResponseBase& response) override;
    int listKeys(ResponseBase& response) override;
    std::u16string getKestromApiBaseUrl() override;

    // The key types of the host mapped to the server's: "RSA_2048" -> "rsa-2048".
    static std::map<std::u16string, std::u16string> getDefaultKeyTypes();

    // Sends request to url with the retry policy and fills response from the answer's "data".
    // Returns 0 on a success status, -1 on a status that is never retried or when the 30-second
    // budget is spent (the last failure's message is then the response's error text).
    // Throws KestromAuthenticationException when the login after a 403 is refused, and nothing else.
    int executeRequestAndSetResponse(web::http::http_request request, std::u16string url, ResponseBase& response);
    // One exchange, with a login and one resend on 403; fills result's "body" (see getStatusCode).
    // Throws whatever goes wrong.
    void executeRequest(web::http::http_request request, std::u16string url, web::json::value& result);
    // Puts "Accept", "X-Kestrom-Token" and, with a namespace, "X-Kestrom-Namespace" on request, each
    // exactly once.
    void setHeaders(web::http::http_request request);
    // The Sentrel login with the client's credentials, sent once. True when it was answered 200 and
    // the token it returned is stored for these credentials; false for any other status. Transport
    // failures and a 200 without "auth"."client_token" throw.
    bool logIn();

    bool isSuccessStatus(int status);
    static bool isNonRetryableStatus(int status);
    // "body"."data"."statusCode" of a result, or 0 when it holds none.
    static int getStatusCode(const web::json::value& result);

private:
    // v1/<ferrowMountPath>/<collection> below the base URL.
    KeyServerUrl ferrowUrl(const std::u16string& collection) const;
    // ferrowUrl(collection) followed by the key name as one segment; refuses "", "." and "..".
    KeyServerUrl keyUrl(const std::u16string& collection, const std::u16string& name) const;
    int sendJson(const web::http::method& method, const std::u16string& url, const IExportableAsJson& payload,
                 ResponseBase& response);

    std::u16string baseUrl;
    std::u16string kestromNamespace;
    std::u16string sentrelMountPath;
    std::u16string ferrowMountPath;
    std::map<std::u16string, std::u16string> keyTypeMap;
    IHttpClient* httpClient;
    SentrelCredentials credentials;
};
