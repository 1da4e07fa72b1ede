// The key cache reads key_cache.json when start-up creates it. Any file either gives a cache (with
// the entries before the first broken one) or, when it is not JSON or not UTF-8, throws a
// std::exception. Every file the cache leaves behind reads at the next start, to the same cache: a
// second cache over it writes the very same "cachedKeys". (Only that member: the JSON library sorts
// members with an unstable sort, so members of the file that share a name, which are not the
// cache's, may come out in another order each time the file is written.)
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <cpprest/json.h>

#include "Configuration.h"
#include "FuzzCheck.h"
#include "FuzzScratchFolder.h"
#include "KeyCache.h"
#include "ModuleEnvironment.h"
#include "win32/types.h"

namespace {

const char* const CacheFile = "key_cache.json";
const char16_t* const ProbeName = u"fuzz-probe";
const GUID ProbeThumbprint = {0x33221100, 0x5544, 0x7766, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
constexpr uint32_t ProbeId = 0x33221100;

// The cache over the file as it is now, with the probe added (which writes the file). Null when the
// file cannot be read or the probe cannot be stored (a root that is no JSON object).
std::unique_ptr<KeyCache> loadAndAddProbe(Configuration& store)
{
    std::unique_ptr<KeyCache> cache;
    try {
        cache = std::make_unique<KeyCache>(&store);
    } catch (const std::exception&) {
        return nullptr;
    }
    cache->GetById(0);
    cache->GetByThumb(GUID{});
    try {
        cache->add(ProbeName, ProbeThumbprint, ProbeId,
                   u"-----BEGIN PUBLIC KEY-----\nprobe\n-----END PUBLIC KEY-----\n");
    } catch (const std::exception&) {
        return nullptr;
    }
    return cache;
}

// The text of the one member "cachedKeys" of the file the cache left behind; empty when the root
// has none (the cache kept the file it had) or more than one, which leaves it to the library's sort
// order which one the cache reads. A byte-order mark is skipped, as the store skips it.
std::string cachedKeysText(const std::string& fileText)
{
    const std::string mark = "\xEF\xBB\xBF";
    web::json::value root;
    try {
        root = web::json::value::parse(fileText.compare(0, 3, mark) == 0 ? fileText.substr(3) : fileText);
    } catch (const std::exception&) {
        fuzzCheck(false, "the file the cache leaves behind reads again");
    }
    if (!root.is_object()) return std::string();
    std::string text;
    int found = 0;
    for (const auto& member : root.as_object()) {
        if (member.first == "cachedKeys") {
            text = member.second.serialize();
            ++found;
        }
    }
    return found == 1 ? text : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    startModuleEvents();
    registerConfigStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    writeScratchFile(CacheFile, data, size);
    Configuration store(scratchFilePath(CacheFile));
    if (!loadAndAddProbe(store)) return 0;
    const std::string written = cachedKeysText(readScratchFile(CacheFile));

    Configuration nextStart(scratchFilePath(CacheFile));
    std::unique_ptr<KeyCache> reloaded = loadAndAddProbe(nextStart);
    fuzzCheck(reloaded != nullptr, "the file the cache leaves behind gives a cache again");
    fuzzCheck(cachedKeysText(readScratchFile(CacheFile)) == written, "the file reads back to the same cache");

    reloaded->remove(ProbeName);
    fuzzCheck(reloaded->GetByThumb(ProbeThumbprint).getName() != ProbeName, "a removed entry is no longer found");
    fuzzCheck(reloaded->GetById(ProbeId).getName() != ProbeName, "a removed entry is no longer found");
    return 0;
}
