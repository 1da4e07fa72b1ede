// Builds the URL of a key server request below the configured base URL. A path in the base URL stays
// in front; segments are joined with exactly one "/" and an empty segment adds nothing; a key name is
// always exactly one segment, so no character of a name can add a path level, start a query or a
// fragment, or form an escape of its own.
//   KeyServerUrl(u"https://kms:8200/kms/").appendPath(u"v1").appendPath(u"/ferrow/")
//       .appendPath(u"keys").appendKeyName(u"a/b c").toString()
//     -> u"https://kms:8200/kms/v1/ferrow/keys/a%2Fb%20c"
#pragma once

#include <string>

#include <cpprest/uri_builder.h>

class KeyServerUrl {
public:
    // Throws web::uri_exception when baseUrl is not a valid URI.
    explicit KeyServerUrl(const std::u16string& baseUrl);

    // Appends segments as given; they may hold "/" (a mount below another path).
    KeyServerUrl& appendPath(const std::u16string& segments);
    // Appends name as one percent-encoded segment. Throws std::invalid_argument for "", "." and "..".
    KeyServerUrl& appendKeyName(const std::u16string& name);
    // Appends name=value to the query, both percent-encoded.
    KeyServerUrl& appendQuery(const std::u16string& name, const std::u16string& value);
    // Throws web::uri_exception when the result is not a valid URI.
    std::u16string toString() const;

    // Throws std::invalid_argument for "", "." and "..", which a path would not keep as a name.
    static void checkKeyName(const std::u16string& name);
    // Every byte of name's UTF-8 form other than an unreserved character (letters, digits, "-",
    // ".", "_", "~") as "%" and two upper-case hex digits: encodeKeyName(u"a/b") -> u"a%2Fb".
    static std::u16string encodeKeyName(const std::u16string& name);

private:
    web::uri_builder builder;
};
