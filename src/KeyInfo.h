// One version of one key as the key repository hands it to the exports: whether it came from the
// key server, the key's name and the PEM text of the version's public key. The thumbprint (MD5 of
// the public key's UTF-8 text) and the key id (its first four bytes, little-endian) are computed on
// every call. A plain value, owned by the one thread that runs the export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cpprest/json.h>

#include "EkmInterface.h"
#include "models/AsymmetricKeyVersion.h"
#include "models/GetKeyResponse.h"

class KeyInfo {
public:
    // The empty record: not valid, no name, no public key.
    KeyInfo();
    // A record answered from the key cache: not valid.
    KeyInfo(std::u16string name, std::u16string publicKey);
    // A record of a version read from the server: valid when the version is.
    explicit KeyInfo(const AsymmetricKeyVersion& version);

    bool IsValid() const;
    std::u16string GetName() const;
    std::u16string GetPublicKey() const;
    // Writes the 16-byte thumbprint. Throws std::runtime_error when the digest cannot be computed.
    void GetThumbprint(unsigned char* output) const;
    uint32_t GetId() const;
    // Fills info by the output-buffer rule: 0, or 2 with the needed sizes written.
    int GetKeyInfo(EkmKeyInfo* info) const;

    // One record per version in version-text order; empty after an error event on failure.
    static std::vector<KeyInfo> GetAllVersions(const GetKeyResponse& response);
    static KeyInfo ParseKeyVersion(const GetKeyResponse& response, std::u16string version);
    static KeyInfo ParseLatestKeyVersion(const GetKeyResponse& response);

    std::string ToString() const;
    web::json::value toJson() const;
    void fromJson(web::json::value json);

private:
    bool valid;
    std::u16string name;
    std::u16string public_key;
};
