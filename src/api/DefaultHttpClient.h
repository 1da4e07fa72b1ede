// The transport of every key server request: one HTTP exchange through a library client made for
// that exchange alone (30-second timeout, no client certificate), so nothing is pooled or shared
// between requests. It holds no state, so the one process-wide object serves every thread at once.
#pragma once

#include <string>

#include <cpprest/http_msg.h>

#include "api/IHttpClient.h"

class DefaultHttpClient : public IHttpClient {
public:
    // The process-wide transport; the only DefaultHttpClient there is.
    static DefaultHttpClient* GetInstance();

    // Sends request to url and waits for the answer, whatever its status. Library failures (an
    // invalid URL, an unsupported scheme, name resolution, connection, TLS, certificate validation,
    // the timeout) leave as the library's exceptions.
    web::http::http_response execute(web::http::http_request request, std::u16string url) override;

    DefaultHttpClient(const DefaultHttpClient&) = delete;
    DefaultHttpClient& operator=(const DefaultHttpClient&) = delete;

private:
    DefaultHttpClient() = default;

    static DefaultHttpClient instance;
};
