#pragma once

// KeyStore: the Ferrow engine's keys, one separate key space per namespace. A key has a name,
// the type "rsa-2048", a deletion flag and one RSA key pair per version (1, 2, ...).
//
// Thread safety: every operation may be called from several threads at once. One mutex guards
// the maps; key pairs are generated and used outside it (a version never changes once made), so
// a slow generation never holds up other requests.
//
// Refusals are ApiError: 404 for a key that does not exist, 400 for everything the caller got wrong.

#include "Ciphertext.h"
#include "RsaKeyPair.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct KeyVersionView {
    int version = 0;
    std::string creationTime;  // RFC 3339, UTC, e.g. "2024-05-01T12:00:00.123456789Z"
    std::string publicKeyPem;
};

struct KeyView {
    std::string name;
    std::string type;
    int latestVersion = 0;
    bool deletionAllowed = true;
    std::vector<KeyVersionView> versions;  // by version number, oldest first
};

class KeyStore {
public:
    static const std::string supportedType;  // "rsa-2048"

    KeyStore() = default;
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    // Key names of the namespace in creation order.
    std::vector<std::string> list(const std::string& space) const;

    // Creates the key with version 1. 400 for another type or a name that exists.
    KeyView create(const std::string& space, const std::string& name, const std::string& type);

    KeyView describe(const std::string& space, const std::string& name) const;

    KeyView configure(const std::string& space, const std::string& name, bool deletionAllowed);

    // Adds the next version, which becomes the latest.
    KeyView rotate(const std::string& space, const std::string& name);

    // Removes the key with all its versions. 400 when its deletion is not allowed.
    void remove(const std::string& space, const std::string& name);

    // Encrypts under the given version, or the latest when there is none. 400 for a version the
    // key does not have and for a plaintext over RsaKeyPair::maxPlaintextBytes.
    VersionedCiphertext encrypt(const std::string& space, const std::string& name, std::optional<int> version,
                                const Bytes& plaintext) const;

    // 400 for a version the key does not have and for bytes that do not decrypt under it.
    Bytes decrypt(const std::string& space, const std::string& name, const VersionedCiphertext& ciphertext) const;

private:
    struct Version {
        std::string creationTime;
        RsaKeyPair keys;
    };
    struct Key {
        std::string type;
        bool deletionAllowed = true;
        std::vector<std::shared_ptr<const Version>> versions;
    };
    struct ChosenVersion {
        int number = 0;
        std::shared_ptr<const Version> version;
    };
    struct Space {
        std::map<std::string, Key> keys;
        std::vector<std::string> creationOrder;
    };

    // REQUIRES: mutex_ held. 404 for a key that does not exist.
    const Key& findKey(const std::string& space, const std::string& name) const;
    Key& findKey(const std::string& space, const std::string& name);
    static KeyView view(const std::string& name, const Key& key);
    // The given version, or the latest; 400 for a version the key does not have.
    ChosenVersion versionOf(const std::string& space, const std::string& name, std::optional<int> version) const;

    mutable std::mutex mutex_;
    std::map<std::string, Space> spaces_;
};
