/*
 * Copies the ciphertext text and the key version after ResponseBase has read its own fields.
 * key_version is assigned last, so it keeps its value when either member is missing or mistyped.
 */
#include "models/EncryptDataResponse.h"

#include "utils/TextConversion.h"

EncryptDataResponse::EncryptDataResponse() : key_version(-1) {}

void EncryptDataResponse::fromJson(web::json::value json)
{
    ResponseBase::fromJson(json);
    ciphertext = toUtf16(json[U("ciphertext")].as_string());
    key_version = json[U("key_version")].as_integer();
}
