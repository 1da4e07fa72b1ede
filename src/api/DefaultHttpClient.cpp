#include "api/DefaultHttpClient.h"

#include <chrono>

#include <cpprest/http_client.h>

#include "utils/TextConversion.h"
#include "win32/winhttp.h"

DefaultHttpClient DefaultHttpClient::instance;

DefaultHttpClient* DefaultHttpClient::GetInstance() { return &instance; }

web::http::http_response DefaultHttpClient::execute(web::http::http_request request, std::u16string url)
{
    web::http::client::http_client_config config;
    // A server that asks for a client certificate gets none and the exchange goes on, instead of
    // failing the request. The result does not matter: without the option nothing is presented
    // either, and the exchange decides.
    config.set_nativehandle_options([](web::http::client::native_handle handle) {
        WinHttpSetOption(handle, WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
    });
    config.set_timeout(std::chrono::seconds(30));

    web::http::client::http_client client(web::uri(toUtf8(url)), config);
    return client.request(request, pplx::cancellation_token::none()).get();
}
