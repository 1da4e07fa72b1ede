/*
 * Splits request targets and mount paths into pieces and percent-decodes them. Any decoding or
 * UTF-8 failure becomes an ApiError with status 400. rawPathOf and rawQueryOf cut the raw target.
 * decodedPathSegments and decodedQuery then split on the raw separators before decoding, so an
 * encoded slash or ampersand stays inside its piece. isUtf8 tests text by attempting a UTF-16
 * conversion.
 */
#include "RequestPath.h"

#include "ApiError.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/base_uri.h>

namespace {

// Always returns at least one part, and n separators give n+1 parts: splitOn("a//b", '/') is {"a",
// "", "b"}, and splitOn("", '/') is {""}.
std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string percentDecoded(const std::string& raw)
{
    std::string decoded;
    try {
        decoded = web::uri::decode(raw);
    } catch (const std::exception&) {
        throw ApiError(web::http::status_codes::BadRequest, "malformed percent-encoding in request target");
    }
    if (!isUtf8(decoded)) {
        throw ApiError(web::http::status_codes::BadRequest, "request target is not UTF-8 once decoded");
    }
    return decoded;
}

} // namespace

std::string rawPathOf(const std::string& target)
{
    return target.substr(0, target.find_first_of("?#"));
}

std::string rawQueryOf(const std::string& target)
{
    const auto question = target.find('?');
    const auto hash = target.find('#');
    // A '#' before the first '?' means the '?' lies inside the fragment, so the target has no
    // query.
    if (question == std::string::npos || (hash != std::string::npos && hash < question)) {
        return {};
    }
    // This is the length from just after the '?' to just before the '#'. For "/p?a=1#f", question
    // is 2 and hash is 6, so the length is 3 and the result is "a=1".
    const auto end = hash == std::string::npos ? std::string::npos : hash - question - 1;
    return target.substr(question + 1, end);
}

std::vector<std::string> decodedPathSegments(const std::string& rawPath)
{
    const std::string relative = !rawPath.empty() && rawPath.front() == '/' ? rawPath.substr(1) : rawPath;
    std::vector<std::string> segments;
    for (const auto& raw : splitOn(relative, '/')) {
        segments.push_back(percentDecoded(raw));
    }
    return segments;
}

std::vector<std::string> mountSegments(const std::string& mountPath)
{
    std::vector<std::string> segments;
    for (auto& segment : splitOn(mountPath, '/')) {
        if (!segment.empty()) {
            segments.push_back(std::move(segment));
        }
    }
    return segments;
}

std::map<std::string, std::string> decodedQuery(const std::string& rawQuery)
{
    std::map<std::string, std::string> parameters;
    if (rawQuery.empty()) {
        return parameters;
    }
    for (const auto& pair : splitOn(rawQuery, '&')) {
        const auto equals = pair.find('=');
        const std::string name = percentDecoded(pair.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : percentDecoded(pair.substr(equals + 1));
        // emplace leaves an existing name untouched, which is why the first of two duplicate names
        // wins.
        parameters.emplace(name, value);
    }
    return parameters;
}

bool isUtf8(const std::string& text)
{
    try {
        utility::conversions::utf8_to_utf16(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
