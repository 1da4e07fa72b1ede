/*
 * Formats and parses the "kestrom:v<version>:<Base64>" ciphertext text. Every malformed input ends
 * in the same 400 ApiError from refuse, so the message never echoes the input.
 */
#include "Ciphertext.h"

#include "ApiError.h"

#include <cpprest/asyncrt_utils.h>


namespace {

const std::string prefix = "kestrom:v";

[[noreturn]] void refuse()
{
    throw ApiError(web::http::status_codes::BadRequest, "invalid ciphertext: expected kestrom:v<version>:<base64>");
}

int parseVersion(const std::string& digits)
{
    // At most nine digits keeps version * 10 from overflowing an int. A leading zero is refused so
    // each version has one spelling, and this also refuses "0".
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') {
        refuse();
    }
    int version = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            refuse();
        }
        version = version * 10 + (c - '0');
    }
    return version;
}

} // namespace

std::string formatCiphertext(const VersionedCiphertext& ciphertext)
{
    return prefix + std::to_string(ciphertext.version) + ":" + utility::conversions::to_base64(ciphertext.bytes);
}

VersionedCiphertext parseCiphertext(const std::string& text)
{
    if (text.compare(0, prefix.size(), prefix) != 0) {
        refuse();
    }
    // The search starts after the prefix. In "kestrom:v12:QUJD" the colon is at 11, so the version
    // text is the 2 characters "12".
    const auto colon = text.find(':', prefix.size());
    if (colon == std::string::npos) {
        refuse();
    }
    VersionedCiphertext parsed;
    parsed.version = parseVersion(text.substr(prefix.size(), colon - prefix.size()));
    try {
        parsed.bytes = utility::conversions::from_base64(text.substr(colon + 1));
    } catch (const std::exception&) {
        refuse();
    }
    // An empty payload, as in "kestrom:v1:", is refused even though it decodes without error.
    if (parsed.bytes.empty()) {
        refuse();
    }
    return parsed;
}
