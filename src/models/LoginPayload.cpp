/*
 * Keeps both credential strings in UTF-16 and converts each one to UTF-8 only when toJson writes
 * the login body.
 */
#include "models/LoginPayload.h"

#include <utility>

#include "utils/TextConversion.h"

LoginPayload::LoginPayload(std::u16string role_id, std::u16string secret_id)
    : role_id(std::move(role_id)), secret_id(std::move(secret_id))
{
}

web::json::value LoginPayload::toJson() const
{
    web::json::value json;
    json[U("role_id")] = web::json::value::string(toUtf8(role_id));
    json[U("secret_id")] = web::json::value::string(toUtf8(secret_id));
    return json;
}
