/*
 * Holds the process-wide map of cached key entries by name and mirrors it in the store's
 * "cachedKeys" member. The constructor fills the map through Load and FromJson. Each add and
 * remove runs under the lock, updates the map and the drop marks, then Save writes the whole map
 * back through the store. The drop counter and lastDrops let add turn away an entry that a lookup
 * read before its name was removed.
 */
#include "KeyCache.h"

#include <exception>
#include <memory>
#include <utility>

#include "FerrowKestromEvent.h"
#include "utils/CriticalSection.h"
#include "utils/TextConversion.h"

namespace {

const char16_t* const kCachedKeysMember = u"cachedKeys";

std::unique_ptr<KeyCache> processCache;

}  // namespace

KeyCache::KeyCache(Configuration* store) : store(store)
{
    // The lock exists before Load runs. A constructor that throws gets no destructor call, so the
    // catch below deletes it.
    InitializeCriticalSection(&lock);
    try {
        Load();
    } catch (...) {
        DeleteCriticalSection(&lock);
        throw;
    }
}

KeyCache::~KeyCache() { DeleteCriticalSection(&lock); }

void KeyCache::Initialize(Configuration* store)
{
    // The old cache is destroyed before the new one loads the same store. If make_unique throws,
    // processCache is left null.
    processCache.reset();
    processCache = std::make_unique<KeyCache>(store);
}

KeyCache* KeyCache::GetInstance() { return processCache.get(); }

void KeyCache::Destroy() { processCache.reset(); }

KeyCacheEntry KeyCache::GetById(uint32_t id)
{
    CriticalSection guard(&lock);
    guard.lock();
    // This is a linear scan over every cached name, because the map is ordered by name and not by
    // id.
    for (const auto& entry : entries) {
        if (entry.second.getId() == id) return entry.second;
    }
    return KeyCacheEntry();
}

KeyCacheEntry KeyCache::GetByThumb(const GUID& thumbprint)
{
    CriticalSection guard(&lock);
    guard.lock();
    for (const auto& entry : entries) {
        if (IsEqualGUID(entry.second.getThumbprint(), thumbprint)) return entry.second;
    }
    return KeyCacheEntry();
}

uint64_t KeyCache::dropMark()
{
    CriticalSection guard(&lock);
    guard.lock();
    return drops;
}

void KeyCache::add(std::u16string name, const GUID& thumbprint, uint32_t id, std::u16string publicKey,
                   uint64_t foundSince)
{
    CriticalSection guard(&lock);
    guard.lock();
    auto lastDrop = lastDrops.find(name);
    // Example: drops is 3 and a lookup takes mark 3; remove("k") sets lastDrops["k"] to 4;
    // add("k", ..., 3) sees 4 > 3 and returns. The default afterEveryDrop is never below a mark,
    // so it always passes.
    if (lastDrop != lastDrops.end() && lastDrop->second > foundSince) return;
    KeyCacheEntry entry(thumbprint, id, std::move(publicKey), name);
    entries.emplace(std::move(name), std::move(entry));
    Save();
}

void KeyCache::remove(const std::u16string& name)
{
    CriticalSection guard(&lock);
    guard.lock();
    // The pre-increment makes the stored mark greater than every mark handed out before this
    // removal. A mark taken afterwards equals it and is not refused.
    lastDrops[name] = ++drops;
    entries.erase(name);
    Save();
}

void KeyCache::Load()
{
    store->loadFromFile();
    try {
        FromJson(store->getJson(kCachedKeysMember).as_object());
    } catch (const std::exception&) {
        // A new file has no "cachedKeys" until the first key is added; a broken entry costs only
        // the entries from it on, which the next save leaves out of the file.
        if (traceEnabled()) writeEvent(TraceMessage, u"Could not load any Keys from Cache, not an error.");
    }
}

void KeyCache::FromJson(web::json::object cachedKeys)
{
    for (const auto& member : cachedKeys) {
        KeyCacheEntry entry;
        entry.fromJson(member.second);
        // fromJson throws before emplace, so a broken entry never reaches the map.
        entries.emplace(toUtf16(member.first), std::move(entry));
    }
}

web::json::value KeyCache::ToJson() const
{
    web::json::value json = web::json::value::object();
    for (const auto& entry : entries) {
        const IExportableAsJson& exportable = entry.second;
        json[toUtf8(entry.first)] = exportable.toJson();
    }
    return json;
}

void KeyCache::Save()
{
    // The member is replaced with the whole map, so entries skipped at load disappear from the
    // file here.
    store->add(kCachedKeysMember, ToJson());
    store->save();
}
