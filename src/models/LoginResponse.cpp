#include "models/LoginResponse.h"

#include <utility>

#include "helpers/HeaderValue.h"
#include "utils/TextConversion.h"

LoginResponse::LoginResponse() = default;

void LoginResponse::fromJson(web::json::value json)
{
    std::u16string token = toUtf16(json[U("client_token")].as_string());
    // The token goes into the header of every later request: one that cannot be a header value makes
    // the answer as unusable as one without a token.
    if (!fitsInHeader(token)) {
        throw web::json::json_exception("client_token holds a CR, LF or NUL character");
    }
    client_token = std::move(token);
}

std::u16string LoginResponse::getClientToken() const { return client_token; }
