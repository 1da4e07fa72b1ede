/*
 * Builds KeyInfo records from key server responses or cache entries and derives each record's
 * thumbprint and id from its public key. It fills the host's key-info buffers and converts records
 * to and from JSON. The three parse functions turn a version that is not valid, or any
 * std::exception, into the empty record or the empty list after a GenericError event. An exception
 * thrown by the thumbprint digest is not caught here.
 */
#include "KeyInfo.h"

#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <utility>

#include "FerrowKestromEvent.h"
#include "utils/GuidText.h"
#include "utils/Md5.h"
#include "utils/TextConversion.h"
#include "win32/types.h"

namespace {

constexpr uint32_t kThumbprintSize = 16;

const char16_t* const kUnparsableKey = u"Unable to parse Asymmetric Key - contact support";
const char16_t* const kExceptionReadingKey = u"Exception getting Asymmetric Key - contact support";

void reportKeyError(const char16_t* text)
{
    if (errorEventsEnabled()) writeEvent(GenericError, text);
}

// The record of one looked-up version, or the empty record after an event when the response does
// not hold it.
KeyInfo recordOfVersion(const AsymmetricKeyVersion& version)
{
    if (version.getIsValid()) return KeyInfo(version);
    reportKeyError(kUnparsableKey);
    return KeyInfo();
}

}  // namespace

KeyInfo::KeyInfo() : valid(false) {}

KeyInfo::KeyInfo(std::u16string name, std::u16string publicKey)
    : valid(false), name(std::move(name)), public_key(std::move(publicKey))
{
}

KeyInfo::KeyInfo(const AsymmetricKeyVersion& version)
    : valid(version.getIsValid()), name(version.getName()), public_key(version.getPublicKey())
{
}

bool KeyInfo::IsValid() const { return valid; }

std::u16string KeyInfo::GetName() const { return name; }

std::u16string KeyInfo::GetPublicKey() const { return public_key; }

void KeyInfo::GetThumbprint(unsigned char* output) const
{
    // Every caller hands the 16 bytes on as the key's identity, so a failed digest must not leave
    // them undefined.
    int step = ComputeMd5(toUtf8(public_key), output);
    // The nonzero step is carried into the message as it stands.
    if (step != 0) throw std::runtime_error("Unable to compute the key thumbprint, step " + std::to_string(step));
}

uint32_t KeyInfo::GetId() const
{
    unsigned char thumbprint[kThumbprintSize];
    GetThumbprint(thumbprint);
    // Example: thumbprint bytes 01 02 03 04 give 0x04030201, which is 67305985.
    return static_cast<uint32_t>(thumbprint[0]) | static_cast<uint32_t>(thumbprint[1]) << 8 |
           static_cast<uint32_t>(thumbprint[2]) << 16 | static_cast<uint32_t>(thumbprint[3]) << 24;
}

int KeyInfo::GetKeyInfo(EkmKeyInfo* info) const
{
    // The size counts UTF-16 units at two bytes each, with no terminator: "key1" needs 8 bytes.
    const uint32_t nameSize = static_cast<uint32_t>(name.size() * sizeof(char16_t));
    bool bufferShort = false;
    // Both buffers are checked before anything is written, so one short call reports both needed
    // sizes. Nothing is copied until both fit.
    if (info->name.size < nameSize || info->name.data == nullptr) {
        info->name.size = nameSize;
        bufferShort = true;
    }
    if (info->keyId.size < kThumbprintSize || info->keyId.data == nullptr) {
        info->keyId.size = kThumbprintSize;
        bufferShort = true;
    }
    if (bufferShort) return static_cast<int>(EkmResult::BufferTooSmall);

    unsigned char thumbprint[kThumbprintSize];
    // The digest runs before any copy, so if it throws, info's buffers stay untouched.
    GetThumbprint(thumbprint);
    std::memcpy(info->name.data, name.data(), nameSize);
    info->name.size = nameSize;
    std::memcpy(info->keyId.data, thumbprint, kThumbprintSize);
    info->keyId.size = kThumbprintSize;
    info->keyClass = 1;
    info->keyFlags = 0;
    return static_cast<int>(EkmResult::Success);
}

std::vector<KeyInfo> KeyInfo::GetAllVersions(const GetKeyResponse& response)
{
    try {
        std::vector<KeyInfo> records;
        for (const auto& entry : response.getAllKeyVersions()) {
            // A single version that is not valid discards the whole list, not only that version.
            if (!entry.second.getIsValid()) {
                reportKeyError(kUnparsableKey);
                return {};
            }
            records.emplace_back(entry.second);
        }
        return records;
    } catch (const std::exception&) {
        reportKeyError(kExceptionReadingKey);
        return {};
    }
}

KeyInfo KeyInfo::ParseKeyVersion(const GetKeyResponse& response, std::u16string version)
{
    try {
        return recordOfVersion(response.getKeyVersion(std::move(version)));
    } catch (const std::exception&) {
        reportKeyError(kExceptionReadingKey);
        return KeyInfo();
    }
}

KeyInfo KeyInfo::ParseLatestKeyVersion(const GetKeyResponse& response)
{
    try {
        return recordOfVersion(response.getLatestKeyVersion());
    } catch (const std::exception&) {
        reportKeyError(kExceptionReadingKey);
        return KeyInfo();
    }
}

std::string KeyInfo::ToString() const
{
    GUID thumbprint;
    // A GUID is 16 bytes, the size of the thumbprint, so the digest is written straight into it.
    // GetId computes the digest a second time.
    GetThumbprint(reinterpret_cast<unsigned char*>(&thumbprint));
    return "Key name=" + toUtf8(name) + ", id=" + std::to_string(GetId()) + ", thumb=" + FormatGuid(thumbprint);
}

web::json::value KeyInfo::toJson() const
{
    web::json::value json;
    // A default json value is null, and the first operator[] turns it into an object.
    json[U("isValid")] = web::json::value::boolean(valid);
    json[U("name")] = web::json::value::string(toUtf8(name));
    json[U("public_key")] = web::json::value::string(toUtf8(public_key));
    return json;
}

void KeyInfo::fromJson(web::json::value json)
{
    // as_bool and as_string throw when a member is missing or has another type. KeyCache::Load
    // catches that.
    valid = json[U("isValid")].as_bool();
    name = toUtf16(json[U("name")].as_string());
    public_key = toUtf16(json[U("public_key")].as_string());
}
