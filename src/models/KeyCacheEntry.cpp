/*
 * Converts a key cache entry to and from its JSON object. The thumbprint goes through the GUID
 * text helpers, the strings through UTF-8 conversion, and the id through a reader that accepts
 * both the unsigned and the signed 32-bit form. Getters return copies, and setters replace a field
 * whole.
 */
#include "models/KeyCacheEntry.h"

#include <utility>

#include "utils/GuidText.h"
#include "utils/TextConversion.h"

namespace {

// Ids are written unsigned; an older or hand-written file may hold the same 32 bits signed. Anything
// wider is no key id, and truncating it would cache a key under a wrong id.
uint32_t readKeyId(const web::json::value& value)
{
    const web::json::number& number = value.as_number();
    // The unsigned test runs first, so a value such as 4294967295, which no int32 can hold, is
    // taken as it stands.
    if (number.is_uint32()) return number.to_uint32();
    // A signed value keeps its 32 bits: -1 fails is_uint32 and comes back as 4294967295.
    if (number.is_int32()) return static_cast<uint32_t>(number.to_int32());
    throw web::json::json_exception("not a 32-bit integer");
}

}  // namespace

// thumbprint{} zeroes every field of the GUID.
KeyCacheEntry::KeyCacheEntry() : id(0), thumbprint{} {}

KeyCacheEntry::KeyCacheEntry(GUID thumbprint, uint32_t id, std::u16string public_key, std::u16string name)
    : id(id), thumbprint(thumbprint), public_key(std::move(public_key)), name(std::move(name))
{
}

uint32_t KeyCacheEntry::getId() const { return id; }

std::u16string KeyCacheEntry::getName() const { return name; }

std::u16string KeyCacheEntry::getPublicKey() const { return public_key; }

GUID KeyCacheEntry::getThumbprint() const { return thumbprint; }

void KeyCacheEntry::setId(uint32_t value) { id = value; }

void KeyCacheEntry::setName(std::u16string value) { name = std::move(value); }

void KeyCacheEntry::setPublicKey(std::u16string value) { public_key = std::move(value); }

void KeyCacheEntry::setThumbprint(GUID value) { thumbprint = value; }

void KeyCacheEntry::fromJson(web::json::value json)
{
    thumbprint = StringToGuid(json[U("thumbprint")].as_string());
    id = readKeyId(json[U("id")]);
    public_key = toUtf16(json[U("public_key")].as_string());
    name = toUtf16(json[U("name")].as_string());
}

web::json::value KeyCacheEntry::toJson() const
{
    web::json::value json;
    json[U("thumbprint")] = web::json::value::string(GuidToString(thumbprint));
    // The uint32_t overload is used, so an id above 2147483647 is written as unsigned, never as a
    // negative number.
    json[U("id")] = web::json::value::number(id);
    json[U("public_key")] = web::json::value::string(toUtf8(public_key));
    json[U("name")] = web::json::value::string(toUtf8(name));
    return json;
}
