#include "models/DecryptDataPayload.h"

#include <string>
#include <utility>

#include <cpprest/asyncrt_utils.h>

DecryptDataPayload::DecryptDataPayload(std::vector<uint8_t> ciphertext) : ciphertext(std::move(ciphertext)) {}

web::json::value DecryptDataPayload::toJson() const
{
    // The bytes are the server's ciphertext text as the host stored it, one byte per character;
    // reading them as ISO-8859-1 gives back exactly those characters, whatever the bytes are.
    const std::string latin1(ciphertext.begin(), ciphertext.end());
    web::json::value json;
    json[U("ciphertext")] =
        web::json::value::string(utility::conversions::utf16_to_utf8(utility::conversions::latin1_to_utf16(latin1)));
    return json;
}
