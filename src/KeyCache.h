// The process-wide memory of keys that a lookup by id or thumbprint has resolved, so that the next
// lookup of the same key sends no request. Holds at most one entry per key name and keeps them in
// the store "keyCache" (key_cache.json, member "cachedKeys"), rewriting the whole file after every
// change. Has internal synchronization: lookups, add and remove may run on any number of threads.
// Lock order: the cache's own lock first, then the store's (the file is written under both).
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include <cpprest/json.h>

#include "Configuration.h"
#include "models/KeyCacheEntry.h"
#include "win32/synch.h"
#include "win32/types.h"

class KeyCache {
public:
    // REQUIRES: store is not null and outlives the cache. Reads the file again and keeps the entries
    // it can read: a broken entry stops the reading (the entries before it stay), and a missing
    // "cachedKeys", or one that is no object, leaves the cache empty. Only a file that is not valid
    // JSON throws.
    explicit KeyCache(Configuration* store);
    ~KeyCache();
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;

    // Creates the process-wide cache over store, replacing (and destroying) one made before; it is
    // released when the module's static objects are destroyed, or by Destroy. Throws what the
    // constructor throws, and then leaves the process-wide cache empty.
    // REQUIRES: no key repository still uses a cache made before (start-up makes the repository
    // over the new one right after).
    static void Initialize(Configuration* store);
    // The process-wide cache; null before Initialize and after Destroy.
    static KeyCache* GetInstance();
    // Destroys the process-wide cache. REQUIRES: no key repository call is running or follows.
    static void Destroy();

    // A copy of the first entry in name order whose id equals id, or the empty entry.
    KeyCacheEntry GetById(uint32_t id);
    // A copy of the first entry in name order whose thumbprint equals thumbprint, or the empty entry.
    KeyCacheEntry GetByThumb(const GUID& thumbprint);
    // A mark of the removals so far. A lookup takes one before it asks the server and hands it to add.
    uint64_t dropMark();
    // A mark later than every removal: the entry is known to be current.
    static constexpr uint64_t afterEveryDrop = std::numeric_limits<uint64_t>::max();
    // Stores the entry unless name is cached already (the cached entry then stays as it was), then
    // writes the file in both cases. An entry whose name was removed after foundSince was marked is
    // left out and nothing is written: the key found may be the one that was dropped meanwhile.
    // Exceptions of the JSON library or the store pass on.
    void add(std::u16string name, const GUID& thumbprint, uint32_t id, std::u16string publicKey,
             uint64_t foundSince = afterEveryDrop);
    // Forgets the entry of name, if any, then writes the file. Used once the key is gone from the
    // server, so that its id and thumbprint no longer answer from the cache, nor come back through a
    // lookup that read the key before.
    void remove(const std::u16string& name);

private:
    void Load();
    void FromJson(web::json::object cachedKeys);
    web::json::value ToJson() const;
    // REQUIRES: lock is held.
    void Save();

    std::map<std::u16string, KeyCacheEntry> entries;
    uint64_t drops = 0;                            // removals so far, the current mark
    std::map<std::u16string, uint64_t> lastDrops;  // by removed name: the mark right after its last removal
    Configuration* store;
    CRITICAL_SECTION lock;
};
