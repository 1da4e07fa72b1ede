/*
 * Keeps the plaintext as raw bytes and encodes them to Base64 text only when toJson builds the
 * request object.
 */
#include "models/EncryptDataPayload.h"

#include <utility>

#include <cpprest/asyncrt_utils.h>

EncryptDataPayload::EncryptDataPayload(std::vector<uint8_t> plaintext) : plaintext(std::move(plaintext)) {}

web::json::value EncryptDataPayload::toJson() const
{
    web::json::value json;
    json[U("plaintext")] = web::json::value::string(utility::conversions::to_base64(plaintext));
    return json;
}
