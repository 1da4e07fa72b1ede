#include "models/LoginResponse.h"

#include "utils/TextConversion.h"

LoginResponse::LoginResponse() = default;

void LoginResponse::fromJson(web::json::value json)
{
    client_token = toUtf16(json[U("client_token")].as_string());
}

std::u16string LoginResponse::getClientToken() const { return client_token; }
