#include "models/GetKeyResponse.h"

#include <string>
#include <utility>

#include "utils/TextConversion.h"

namespace {

// as_integer() would wrap 4294967297 to 1 and cut 200.7 to 200, handing back another version as the
// latest: a number that the field cannot hold as it is fails the read as one that is no number does.
int32_t int32Of(const web::json::value& member)
{
    const web::json::number& number = member.as_number();
    if (!number.is_int32()) {
        throw web::json::json_exception("not a 32-bit integer");
    }
    return number.to_int32();
}

}  // namespace

GetKeyResponse::GetKeyResponse() : latest_version(0) {}

GetKeyResponse::GetKeyResponse(int32_t statusCode, std::u16string name, std::u16string type, int32_t latest_version,
                               std::map<std::u16string, AsymmetricKeyVersion> keys)
    : ResponseBase(statusCode),
      keys(std::move(keys)),
      name(std::move(name)),
      type(std::move(type)),
      latest_version(latest_version)
{
}

void GetKeyResponse::fromJson(web::json::value json)
{
    ResponseBase::fromJson(json);
    latest_version = int32Of(json[U("latest_version")]);
    name = toUtf16(json[U("name")].as_string());
    type = toUtf16(json[U("type")].as_string());
    for (const auto& member : json[U("keys")].as_object()) {
        web::json::value version = member.second;
        const std::u16string publicKey = toUtf16(version[U("public_key")].as_string());
        const std::u16string creationTime = toUtf16(version[U("creation_time")].as_string());
        // The key's own name, not whatever a version object might claim.
        keys.emplace(toUtf16(member.first), AsymmetricKeyVersion(creationTime, name, publicKey));
    }
}

std::map<std::u16string, AsymmetricKeyVersion> GetKeyResponse::getAllKeyVersions() const { return keys; }

AsymmetricKeyVersion GetKeyResponse::getKeyVersion(std::u16string version) const
{
    const auto entry = keys.find(version);
    return entry == keys.end() ? AsymmetricKeyVersion() : entry->second;
}

AsymmetricKeyVersion GetKeyResponse::getLatestKeyVersion() const
{
    return getKeyVersion(toUtf16(std::to_string(latest_version)));
}
