#pragma once

// Helpers that take a request path and query apart exactly as they arrived on the wire.
// Routing works on the raw, still percent-encoded path, so a key name is always one segment
// whatever it holds: "/v1/ferrow/keys/a%2Fb" is {"v1", "ferrow", "keys", "a/b"}, never a deeper path.

#include <map>
#include <string>
#include <vector>

// The raw path of a request target, without query and fragment:
// rawPathOf("/v1/ferrow/encrypt/k1?key_version=2") -> "/v1/ferrow/encrypt/k1".
std::string rawPathOf(const std::string& target);

// The raw query of a request target, without "?" and fragment; empty when there is none.
std::string rawQueryOf(const std::string& target);

// Splits a raw path on "/" and percent-decodes each segment. The leading "/" opens no segment;
// other empty segments stay ("/a//b" -> {"a", "", "b"}).
// Throws ApiError 400 for a malformed escape or a segment that is not UTF-8 once decoded.
std::vector<std::string> decodedPathSegments(const std::string& rawPath);

// Splits a mount path as given on the command line, dropping empty levels:
// mountSegments("/kms//ferrow/") -> {"kms", "ferrow"}; mountSegments("") -> {}.
std::vector<std::string> mountSegments(const std::string& mountPath);

// Decodes "a=1&b=x%20y" into {"a": "1", "b": "x y"}; a parameter without "=" has an empty value,
// and the first of two parameters with the same name wins.
// Throws ApiError 400 for a malformed escape or text that is not UTF-8 once decoded.
std::map<std::string, std::string> decodedQuery(const std::string& rawQuery);

// True when the text is well-formed UTF-8.
bool isUtf8(const std::string& text);
