// One key the key cache remembers: its name on the server, its key id, its thumbprint (the digest
// bytes unchanged in a GUID) and the PEM text of the version that a lookup resolved. Written to and
// read from key_cache.json as {"id":<unsigned>,"name":"...","public_key":"...","thumbprint":"{...}"}.
#pragma once

#include <cstdint>
#include <string>

#include <cpprest/json.h>

#include "models/IExportableAsJson.h"
#include "models/IImportableFromJson.h"
#include "win32/types.h"

class KeyCacheEntry : public IImportableFromJson, public IExportableAsJson {
public:
    // The empty entry: id 0, all-zero thumbprint, no public key, no name. Lookups that miss return it.
    KeyCacheEntry();
    KeyCacheEntry(GUID thumbprint, uint32_t id, std::u16string public_key, std::u16string name);
    KeyCacheEntry(const KeyCacheEntry&) = default;
    KeyCacheEntry(KeyCacheEntry&&) = default;
    KeyCacheEntry& operator=(const KeyCacheEntry&) = default;
    KeyCacheEntry& operator=(KeyCacheEntry&&) = default;
    ~KeyCacheEntry() = default;

    uint32_t getId() const;
    std::u16string getName() const;
    std::u16string getPublicKey() const;
    GUID getThumbprint() const;

    void setId(uint32_t id);
    void setName(std::u16string name);
    void setPublicKey(std::u16string public_key);
    void setThumbprint(GUID thumbprint);

    // Reads "thumbprint", "id", "public_key" and "name" in that order. A missing or wrongly typed
    // member throws (the JSON library's error, "Failed parsing GUID", or "not a 32-bit integer" for
    // an id outside 32 bits); the fields read before it keep their new values.
    void fromJson(web::json::value json) override;
    // The entry object; "id" as an unsigned number.
    web::json::value toJson() const override;

private:
    uint32_t id;
    GUID thumbprint;
    std::u16string public_key;
    std::u16string name;
};
