/*
 * Computes an MD5 digest through Windows CNG in a fixed order: open the MD5 provider, read the
 * hash object and digest sizes, allocate both buffers on the process heap, create the hash over
 * the object buffer, feed the data and finish. HashResources owns each handle and buffer obtained
 * so far, so every early return releases exactly those; its destructor skips members that are
 * still null. The numbered return codes tell which step stopped the run.
 */
#include "utils/Md5.h"

#include <cstring>

#include "win32/bcrypt.h"

namespace {

// What one digest computation obtained from CNG and the heap; released in the order CNG's own
// samples use, whatever step failed.
struct HashResources {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    PUCHAR hashObject = nullptr;
    PUCHAR digest = nullptr;

    HashResources() = default;
    HashResources(const HashResources&) = delete;
    HashResources& operator=(const HashResources&) = delete;

    ~HashResources()
    {
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (hashObject != nullptr) HeapFree(GetProcessHeap(), 0, hashObject);
        if (digest != nullptr) HeapFree(GetProcessHeap(), 0, digest);
    }
};

// Reads a DWORD-sized CNG property into size; false when the provider reports a failure status.
bool readSize(BCRYPT_HANDLE object, LPCWSTR property, DWORD& size)
{
    ULONG written = 0;
    return NT_SUCCESS(
        BCryptGetProperty(object, property, reinterpret_cast<PUCHAR>(&size), sizeof(size), &written, 0));
}

}  // namespace

int ComputeMd5(std::string data, unsigned char* output)
{
    HashResources resources;
    DWORD hashObjectSize = 0;
    DWORD digestSize = 0;

    if (!NT_SUCCESS(BCryptOpenAlgorithmProvider(&resources.algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
        // Cleared so that the destructor closes a provider only after an open that succeeded.
        resources.algorithm = nullptr;
        return 1;
    }
    if (!readSize(resources.algorithm, BCRYPT_OBJECT_LENGTH, hashObjectSize)) return 2;
    resources.hashObject = static_cast<PUCHAR>(HeapAlloc(GetProcessHeap(), 0, hashObjectSize));
    if (resources.hashObject == nullptr) return 3;
    if (!readSize(resources.algorithm, BCRYPT_HASH_LENGTH, digestSize)) return 4;
    resources.digest = static_cast<PUCHAR>(HeapAlloc(GetProcessHeap(), 0, digestSize));
    if (resources.digest == nullptr) return 5;
    if (!NT_SUCCESS(BCryptCreateHash(resources.algorithm, &resources.hash, resources.hashObject, hashObjectSize,
                                     nullptr, 0, 0))) {
        // Likewise, the destructor destroys the hash only after a create that succeeded.
        resources.hash = nullptr;
        return 6;
    }
    // data is a by-value copy, so its non-const data() pointer can be passed to CNG without
    // touching the caller's string.
    if (!NT_SUCCESS(BCryptHashData(resources.hash, reinterpret_cast<PUCHAR>(data.data()),
                                   static_cast<ULONG>(data.size()), 0)) ||
        !NT_SUCCESS(BCryptFinishHash(resources.hash, resources.digest, digestSize, 0))) {
        return 7;
    }
    // digestSize is the length the provider reported for MD5, 16 bytes, so output must have room
    // for that many.
    std::memcpy(output, resources.digest, digestSize);
    return 0;
}
