/*
 * Reads the shared fields through ResponseBase first, then decodes the Base64 text of the
 * plaintext member into raw bytes.
 */
#include "models/DecryptDataResponse.h"

#include <cpprest/asyncrt_utils.h>

DecryptDataResponse::DecryptDataResponse() = default;

void DecryptDataResponse::fromJson(web::json::value json)
{
    ResponseBase::fromJson(json);
    plaintext = utility::conversions::from_base64(json[U("plaintext")].as_string());
}
