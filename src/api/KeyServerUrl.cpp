/*
 * Wraps a cpprest uri_builder. Each UTF-16 argument is converted to UTF-8 before it reaches the
 * builder, and the finished URI is converted back to UTF-16. A key name is checked first, then
 * fully percent-encoded, and only then joined as a path segment.
 */
#include "api/KeyServerUrl.h"

#include <stdexcept>

#include "utils/TextConversion.h"

KeyServerUrl::KeyServerUrl(const std::u16string& baseUrl) : builder(web::uri(toUtf8(baseUrl))) {}

KeyServerUrl& KeyServerUrl::appendPath(const std::u16string& segments)
{
    // With false the segments go in unencoded, so a "/" inside them stays a path separator.
    builder.append_path(toUtf8(segments), false);
    return *this;
}

KeyServerUrl& KeyServerUrl::appendKeyName(const std::u16string& name)
{
    // The check runs on the raw name because encoding leaves "." and ".." unchanged.
    checkKeyName(name);
    return appendPath(encodeKeyName(name));
}

KeyServerUrl& KeyServerUrl::appendQuery(const std::u16string& name, const std::u16string& value)
{
    builder.append_query(toUtf8(name), toUtf8(value), true);
    return *this;
}

std::u16string KeyServerUrl::toString() const { return toUtf16(builder.to_string()); }

void KeyServerUrl::checkKeyName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..") {
        throw std::invalid_argument("A key name must not be empty, \".\" or \"..\"");
    }
}

std::u16string KeyServerUrl::encodeKeyName(const std::u16string& name)
{
    return toUtf16(web::uri::encode_data_string(toUtf8(name)));
}
