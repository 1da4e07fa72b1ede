// CNG's hashing calls for the one algorithm the module asks for, MD5, computed by Crypto++.
// Handles point at small tagged objects, so a wrong or spent handle is refused rather than used.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "FailureInjection.h"
#include "win32/bcrypt.h"

namespace {
constexpr NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008L);
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
constexpr ULONG kMd5DigestLength = CryptoPP::Weak::MD5::DIGESTSIZE;

// Spent is 0 and both live tags are nonzero, so an object marked Spent matches neither kind of
// handle.
enum class Tag : uint32_t { Spent = 0, Algorithm = 0x4d443541, Hash = 0x4d443548 };

// Every handle given out points at a CngObject base, so the tag can be read before the real type
// is known.
struct CngObject {
    explicit CngObject(Tag t) : tag(t) {}
    Tag tag;
};

struct Md5Algorithm : CngObject {
    Md5Algorithm() : CngObject(Tag::Algorithm) {}
};

struct Md5HashObject : CngObject {
    explicit Md5HashObject(bool owned) : CngObject(Tag::Hash), ownsStorage(owned) {}
    CryptoPP::Weak::MD5 md5;
    bool ownsStorage;  // false: built inside the caller's hash-object buffer
};

// The caller's buffer need not be aligned for the hash state, so the object length leaves room
// to align it.
constexpr ULONG kHashObjectLength = sizeof(Md5HashObject) + alignof(Md5HashObject) - 1;

// A null handle gives null; any other handle is taken only when its tag equals the one asked for.
CngObject* asObject(void* handle, Tag tag)
{
    auto* object = static_cast<CngObject*>(handle);
    return object != nullptr && object->tag == tag ? object : nullptr;
}

Md5HashObject* asHash(void* handle) { return static_cast<Md5HashObject*>(asObject(handle, Tag::Hash)); }

bool isAlgorithm(void* handle) { return asObject(handle, Tag::Algorithm) != nullptr; }

// Builds the hash state in the caller's buffer, or on the heap when the caller passes none.
Md5HashObject* createHashObject(PUCHAR buffer, ULONG bufferSize)
{
    // A heap object owns its storage and is deleted by BCryptDestroyHash.
    if (buffer == nullptr) return new Md5HashObject(true);
    void* place = buffer;
    size_t space = bufferSize;
    // std::align skips at most alignof minus one bytes, so a buffer of kHashObjectLength always
    // fits; if the alignment were 8 and the buffer started 3 bytes past a boundary, 5 bytes would
    // be skipped. A smaller buffer that cannot fit the object gives null, which the caller reports
    // as STATUS_BUFFER_TOO_SMALL.
    if (std::align(alignof(Md5HashObject), sizeof(Md5HashObject), place, space) == nullptr) return nullptr;
    return new (place) Md5HashObject(false);
}

bool readProperty(std::u16string_view property, ULONG& value)
{
    // Comparing as u16string_view matches the property's text, not its pointer.
    if (property == BCRYPT_OBJECT_LENGTH) {
        value = kHashObjectLength;
    } else if (property == BCRYPT_HASH_LENGTH) {
        value = kMd5DigestLength;
    } else {
        return false;
    }
    return true;
}
}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                     ULONG flags)
{
    // The injected failure comes before any argument check, so a test can fail this call whatever
    // arguments it passes.
    if (shouldFailCall("BCryptOpenAlgorithmProvider")) return STATUS_UNSUCCESSFUL;
    if (algorithm == nullptr || algorithmId == nullptr || flags != 0) return STATUS_INVALID_PARAMETER;
    *algorithm = nullptr;
    // Only MD5 with the default implementation is offered; anything else leaves *algorithm null.
    if (std::u16string_view(algorithmId) != BCRYPT_MD5_ALGORITHM || implementation != nullptr) {
        return STATUS_NOT_FOUND;
    }
    // new is nothrow here, so running out of memory gives null and a status, not an exception.
    auto* provider = new (std::nothrow) Md5Algorithm();
    if (provider == nullptr) return STATUS_NO_MEMORY;
    *algorithm = static_cast<CngObject*>(provider);
    return STATUS_SUCCESS;
}

NTSTATUS BCryptGetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputSize,
                           ULONG* resultSize, ULONG /*flags*/)
{
    if (shouldFailCall("BCryptGetProperty")) return STATUS_UNSUCCESSFUL;
    // An algorithm handle and a hash handle both answer, with the same values.
    if (!isAlgorithm(object) && asHash(object) == nullptr) return kStatusInvalidHandle;
    if (property == nullptr || resultSize == nullptr) return STATUS_INVALID_PARAMETER;
    ULONG value = 0;
    if (!readProperty(property, value)) return kStatusNotSupported;
    *resultSize = sizeof(value);
    // With no output buffer, only *resultSize is filled.
    if (output == nullptr) return STATUS_SUCCESS;  // a size query
    if (outputSize < sizeof(value)) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(output, &value, sizeof(value));
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject,
                          ULONG hashObjectSize, PUCHAR secret, ULONG secretSize, ULONG flags)
{
    if (shouldFailCall("BCryptCreateHash")) return STATUS_UNSUCCESSFUL;
    if (!isAlgorithm(algorithm)) return kStatusInvalidHandle;
    // No HMAC here: a secret would silently give a plain digest where a keyed one was asked for.
    if (hash == nullptr || secret != nullptr || secretSize != 0 || flags != 0) return STATUS_INVALID_PARAMETER;
    try {
        Md5HashObject* created = createHashObject(hashObject, hashObjectSize);
        // A caller buffer too small to hold the aligned object is refused, with *hash left
        // untouched.
        if (created == nullptr) return STATUS_BUFFER_TOO_SMALL;
        *hash = static_cast<CngObject*>(created);
        return STATUS_SUCCESS;
    } catch (...) {
        return STATUS_NO_MEMORY;
    }
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputSize, ULONG flags)
{
    if (shouldFailCall("BCryptHashData")) return STATUS_UNSUCCESSFUL;
    Md5HashObject* state = asHash(hash);
    if (state == nullptr) return kStatusInvalidHandle;
    if ((input == nullptr && inputSize != 0) || flags != 0) return STATUS_INVALID_PARAMETER;
    // A zero-length call skips Update, so input may then be null.
    if (inputSize != 0) state->md5.Update(input, inputSize);
    return STATUS_SUCCESS;
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputSize, ULONG flags)
{
    if (shouldFailCall("BCryptFinishHash")) return STATUS_UNSUCCESSFUL;
    Md5HashObject* state = asHash(hash);
    if (state == nullptr) return kStatusInvalidHandle;
    // The output size must equal the digest length exactly; a larger buffer is refused too.
    // Crypto++'s Final also restarts the state, so data hashed afterwards starts a new digest.
    if (output == nullptr || outputSize != kMd5DigestLength || flags != 0) return STATUS_INVALID_PARAMETER;
    state->md5.Final(output);
    return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash)
{
    Md5HashObject* state = asHash(hash);
    if (state == nullptr) return kStatusInvalidHandle;
    // The tag is cleared before the object goes, so a second destroy of a handle into the caller's
    // buffer no longer finds a hash tag.
    state->tag = Tag::Spent;
    if (state->ownsStorage) {
        delete state;
    } else {
        // An object built with placement new only has its destructor run here.
        state->~Md5HashObject();  // the storage is the caller's to free
    }
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG /*flags*/)
{
    // Hash objects keep no link to the provider, so closing it leaves hashes created from it
    // usable.
    if (!isAlgorithm(algorithm)) return kStatusInvalidHandle;
    // The handle is a void pointer to the CngObject base, so it is cast back through that base to
    // the derived type.
    auto* provider = static_cast<Md5Algorithm*>(static_cast<CngObject*>(algorithm));
    provider->tag = Tag::Spent;
    delete provider;
    return STATUS_SUCCESS;
}
