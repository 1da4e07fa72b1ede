// KeyCacheEntry::fromJson reads one entry of key_cache.json. Any JSON value either fills the entry
// or throws a std::exception. An entry that was read, written by toJson and read again is the same
// entry, and writes the same text; so is an entry built from arbitrary fields (the start of the
// input as thumbprint and id, the rest as the two texts).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include <cpprest/asyncrt_utils.h>
#include <cpprest/json.h>

#include "FuzzCheck.h"
#include "models/IExportableAsJson.h"
#include "models/IImportableFromJson.h"
#include "models/KeyCacheEntry.h"
#include "win32/types.h"

namespace {

bool sameEntry(const KeyCacheEntry& a, const KeyCacheEntry& b)
{
    return a.getId() == b.getId() && IsEqualGUID(a.getThumbprint(), b.getThumbprint()) &&
           a.getPublicKey() == b.getPublicKey() && a.getName() == b.getName();
}

// Writes the entry as the key cache saves it, reads the text back as the next start-up does.
void checkRoundTrip(const KeyCacheEntry& entry)
{
    const std::string text = static_cast<const IExportableAsJson&>(entry).toJson().serialize();
    KeyCacheEntry reread;
    static_cast<IImportableFromJson&>(reread).fromJson(web::json::value::parse(text));
    fuzzCheck(sameEntry(entry, reread), "an entry written and read back is the same entry");
    fuzzCheck(reread.toJson().serialize() == text, "an entry read back writes the same text");
}

void checkParsedEntry(const uint8_t* data, size_t size)
{
    web::json::value json;
    try {
        json = web::json::value::parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return;
    }
    KeyCacheEntry entry;
    try {
        static_cast<IImportableFromJson&>(entry).fromJson(json);
    } catch (const std::exception&) {
        return;
    }
    checkRoundTrip(entry);
}

void checkBuiltEntry(const uint8_t* data, size_t size)
{
    if (size < sizeof(GUID) + sizeof(uint32_t)) return;
    GUID thumbprint;
    std::memcpy(&thumbprint, data, sizeof(thumbprint));
    uint32_t id;
    std::memcpy(&id, data + sizeof(thumbprint), sizeof(id));
    const size_t used = sizeof(thumbprint) + sizeof(id);
    // Every byte as one character, so any input gives valid texts, line breaks and quotes included.
    const std::string rest(reinterpret_cast<const char*>(data) + used, size - used);
    const std::u16string publicKey = utility::conversions::latin1_to_utf16(rest);
    const std::u16string name = publicKey.substr(0, publicKey.size() / 2);
    checkRoundTrip(KeyCacheEntry(thumbprint, id, publicKey, name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkParsedEntry(data, size);
    checkBuiltEntry(data, size);
    return 0;
}
