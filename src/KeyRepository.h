// The key operations behind the key exports, over the key server. Keeps no state between calls:
// every operation gets a fresh client for the caller's session from the factory, makes its request,
// traces the client's result, and turns every failure into the empty record, false or an empty list
// after an error event. Only KestromAuthenticationException passes on, after its own event.
// Lookups by id and thumbprint ask the key cache first and remember what the server walk found.
// Holds no lock: the cache, the factory and the stores guard themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IKeyRepository.h"
#include "KeyCache.h"
#include "KeyInfo.h"
#include "Session.h"
#include "api/IKestromAPIFactory.h"
#include "models/KeyCacheEntry.h"
#include "win32/types.h"

// The texts one operation writes: its trace and its three error prefixes.
struct OperationTexts;

class KeyRepository final : public IKeyRepository {
public:
    // REQUIRES: cache and factory are not null and outlive the repository, which owns neither.
    KeyRepository(KeyCache* cache, IKestromAPIFactory* factory);
    KeyRepository(const KeyRepository&) = delete;
    KeyRepository& operator=(const KeyRepository&) = delete;

    // Makes a repository over cache and factory the process-wide one, destroying one made before.
    static void Initialize(KeyCache* cache, IKestromAPIFactory* factory);
    // The process-wide repository, not owned by the caller. Null (after a debug assertion) before
    // Initialize; callers handle null.
    static KeyRepository* Get();
    // Destroys the process-wide repository (the module stays mapped after an unload, so shut-down
    // releases it rather than leaving it to the static objects' destruction at process exit).
    static void Destroy();

    // The new key's latest version, read back from the server; the key cache is not told.
    KeyInfo Create(Session* session, const std::u16string& name, const std::u16string& type) override;
    // Deletes the key with all its versions; on success the key cache forgets the name as well.
    bool Drop(Session* session, const std::u16string& name) override;
    KeyInfo GetById(Session* session, uint32_t id, bool& lookupFailed) override;
    // The latest version, or version n of "name?version=n" (n read like std::stoi; a text that names
    // no number names no version the server has).
    KeyInfo GetLatestByName(Session* session, const std::u16string& name, bool& lookupFailed) override;
    std::vector<KeyInfo> GetAllByName(Session* session, const std::u16string& name, bool& lookupFailed) override;
    KeyInfo GetByThumb(Session* session, GUID thumbprint, bool& lookupFailed) override;
    // The server's ciphertext text, one byte (its low 8 bits) per UTF-16 code unit.
    bool Encrypt(Session* session, const std::u16string& name, EkmCountedBuffer* in, EkmCountedBuffer* out,
                 bool& didNotFit) override;
    // The plaintext bytes.
    bool Decrypt(Session* session, const std::u16string& name, EkmCountedBuffer* in, EkmCountedBuffer* out,
                 bool& didNotFit) override;

private:
    // The lookups by id and thumbprint: the record of the entry that lookUpCache finds, or, when the
    // cache has none, of the server walk (findOnServer), with the client made before the cache is asked.
    KeyInfo findCachedOrOnServer(Session* session, const OperationTexts& texts,
                                 const std::function<KeyCacheEntry()>& lookUpCache, bool lastVersionFirst,
                                 const std::function<bool(const KeyInfo&)>& matches, bool& lookupFailed);
    // Lists the keys and walks them first to last, each key's versions in version-text order
    // (backwards when lastVersionFirst), until matches accepts a version: it is added to the cache
    // under the listed name and returned. The empty record when none matches; lookupFailed then
    // tells whether the list or a key's read failed other than with 404.
    KeyInfo findOnServer(Session* session, IKestromAPIClient& client, const OperationTexts& texts,
                         bool lastVersionFirst, const std::function<bool(const KeyInfo&)>& matches,
                         bool& lookupFailed);

    KeyCache* cache;
    IKestromAPIFactory* factory;
};
