// A key read: its name, type, latest version and its versions by version text. The map is ordered
// by plain comparison of the texts, not by number: "1" < "10" < "2". Entries are never replaced.
#pragma once

#include <map>
#include <string>

#include "models/AsymmetricKeyVersion.h"
#include "models/ResponseBase.h"

class GetKeyResponse : public ResponseBase {
public:
    GetKeyResponse();
    GetKeyResponse(int32_t statusCode, std::u16string name, std::u16string type, int32_t latest_version,
                   std::map<std::u16string, AsymmetricKeyVersion> keys);

    void fromJson(web::json::value json) override;

    std::map<std::u16string, AsymmetricKeyVersion> getAllKeyVersions() const;
    // The entry stored under exactly that text, or the empty (not valid) entry.
    AsymmetricKeyVersion getKeyVersion(std::u16string version) const;
    // getKeyVersion of the decimal text of latest_version.
    AsymmetricKeyVersion getLatestKeyVersion() const;

    std::map<std::u16string, AsymmetricKeyVersion> keys;
    std::u16string name;
    std::u16string type;
    int32_t latest_version;
};
