/*
 * Holds keys per namespace in a map of Spaces, each with a name-to-Key map and a creationOrder
 * list that list returns and remove keeps in step. Every map access happens under mutex_ through
 * findKey. create and rotate check under the lock, generate the RSA pair with it released, then
 * lock again and check once more, since another thread may have created or removed the key
 * meanwhile. Versions are held as shared_ptr to const, so versionOf can hand one out and
 * encryption or decryption can use it after the lock is released.
 */
#include "KeyStore.h"

#include "ApiError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

using web::http::status_codes;

// The seconds come from to_time_t and the fraction from the epoch count modulo one billion, so 42
// ns past a second prints as ".000000042Z".
std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1000000000;
    std::tm utc{};
    // gmtime_r writes into the caller's struct, so concurrent requests do not share a static
    // result as with gmtime.
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(nanoseconds));
    return text;
}

[[noreturn]] void keyNotFound()
{
    throw ApiError(status_codes::NotFound, "encryption key not found");
}

} // namespace

const std::string KeyStore::supportedType = "rsa-2048";

std::vector<std::string> KeyStore::list(const std::string& space) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = spaces_.find(space);
    return found == spaces_.end() ? std::vector<std::string>() : found->second.creationOrder;
}

KeyView KeyStore::create(const std::string& space, const std::string& name, const std::string& type)
{
    if (type != supportedType) {
        throw ApiError(status_codes::BadRequest, "unsupported key type; only \"" + supportedType + "\" is supported");
    }
    const auto refuseExisting = [&] {
        const auto found = spaces_.find(space);
        if (found != spaces_.end() && found->second.keys.count(name) != 0) {
            throw ApiError(status_codes::BadRequest, "key already exists");
        }
    };
    {
        // Refuse early so that a duplicate costs no key generation.
        std::lock_guard<std::mutex> lock(mutex_);
        refuseExisting();
    }
    auto first = std::make_shared<const Version>(Version{utcNow(), RsaKeyPair::generate()});

    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again because another create of the same name may have finished while this pair was
    // generated unlocked.
    refuseExisting();
    // operator[] creates the namespace's space with its first key.
    Space& keySpace = spaces_[space];
    Key& key = keySpace.keys[name];
    key.type = type;
    key.versions.push_back(std::move(first));
    keySpace.creationOrder.push_back(name);
    return view(name, key);
}

KeyView KeyStore::describe(const std::string& space, const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return view(name, findKey(space, name));
}

KeyView KeyStore::configure(const std::string& space, const std::string& name, bool deletionAllowed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Key& key = findKey(space, name);
    key.deletionAllowed = deletionAllowed;
    return view(name, key);
}

KeyView KeyStore::rotate(const std::string& space, const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only a check, so that a missing key costs no generation; the key is looked up again
        // below because it may have been removed meanwhile.
        findKey(space, name);
    }
    auto next = std::make_shared<const Version>(Version{utcNow(), RsaKeyPair::generate()});

    std::lock_guard<std::mutex> lock(mutex_);
    Key& key = findKey(space, name);
    key.versions.push_back(std::move(next));
    return view(name, key);
}

void KeyStore::remove(const std::string& space, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!findKey(space, name).deletionAllowed) {
        throw ApiError(status_codes::BadRequest, "deletion is not allowed for this key");
    }
    // at cannot throw here, since findKey just found the space; a space left without keys stays in
    // the map.
    Space& keySpace = spaces_.at(space);
    keySpace.keys.erase(name);
    auto& order = keySpace.creationOrder;
    // find does not reach end here, because create adds every name to both keys and creationOrder,
    // and remove takes it from both.
    order.erase(std::find(order.begin(), order.end(), name));
}

VersionedCiphertext KeyStore::encrypt(const std::string& space, const std::string& name, std::optional<int> version,
                                      const Bytes& plaintext) const
{
    // versionOf takes and releases the lock itself; the encryption below runs unlocked on the
    // shared version.
    const auto chosen = versionOf(space, name, version);
    // Checked after the version, so a missing key or version is reported before an oversized
    // plaintext.
    if (plaintext.size() > RsaKeyPair::maxPlaintextBytes) {
        throw ApiError(status_codes::BadRequest, "plaintext too long: RSA-2048 with OAEP (SHA-256) takes at most " +
                                                     std::to_string(RsaKeyPair::maxPlaintextBytes) + " bytes");
    }
    return VersionedCiphertext{chosen.number, chosen.version->keys.encrypt(plaintext)};
}

Bytes KeyStore::decrypt(const std::string& space, const std::string& name, const VersionedCiphertext& ciphertext) const
{
    const auto chosen = versionOf(space, name, ciphertext.version);
    // An empty result means the bytes did not decrypt under this version.
    auto plaintext = chosen.version->keys.decrypt(ciphertext.bytes);
    if (!plaintext) {
        throw ApiError(status_codes::BadRequest, "invalid ciphertext: unable to decrypt");
    }
    return std::move(*plaintext);
}

const KeyStore::Key& KeyStore::findKey(const std::string& space, const std::string& name) const
{
    const auto foundSpace = spaces_.find(space);
    if (foundSpace == spaces_.end()) {
        keyNotFound();
    }
    const auto foundKey = foundSpace->second.keys.find(name);
    if (foundKey == foundSpace->second.keys.end()) {
        keyNotFound();
    }
    return foundKey->second;
}

KeyStore::Key& KeyStore::findKey(const std::string& space, const std::string& name)
{
    // The non-const overload reuses the const lookup; casting the constness away is sound because
    // it is called on a non-const store.
    return const_cast<Key&>(static_cast<const KeyStore*>(this)->findKey(space, name));
}

KeyStore::ChosenVersion KeyStore::versionOf(const std::string& space, const std::string& name,
                                            std::optional<int> version) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Key& key = findKey(space, name);
    // Versions are numbered from 1, so the count is the latest number: with 3 versions, no version
    // picks 3 at index 2, while 0 or 4 is refused here.
    const int latest = static_cast<int>(key.versions.size());
    const int number = version.value_or(latest);
    if (number < 1 || number > latest) {
        throw ApiError(status_codes::BadRequest, "key version " + std::to_string(number) + " does not exist");
    }
    return ChosenVersion{number, key.versions[static_cast<std::size_t>(number - 1)]};
}

// Reads the key's fields, so callers call it with mutex_ held.
KeyView KeyStore::view(const std::string& name, const Key& key)
{
    KeyView result;
    result.name = name;
    result.type = key.type;
    result.latestVersion = static_cast<int>(key.versions.size());
    result.deletionAllowed = key.deletionAllowed;
    for (std::size_t index = 0; index < key.versions.size(); ++index) {
        result.versions.push_back(
            {static_cast<int>(index + 1), key.versions[index]->creationTime, key.versions[index]->keys.publicKeyPem()});
    }
    return result;
}
