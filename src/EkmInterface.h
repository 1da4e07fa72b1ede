// The records, result codes and error constant of the database server's EKM provider interface,
// laid out byte for byte as the host reads and writes them in a 64-bit little-endian process.
// The host owns every record; the exports read and fill them in place and keep no pointer to them.
#pragma once

#include <cstddef>
#include <cstdint>

#define EKM_EXPORT extern "C" __attribute__((visibility("default")))

// A counted byte buffer. As an output, `size` is the capacity on entry; a result that does not fit,
// or a null `data`, gets the needed byte count written into `size` and EkmResult::BufferTooSmall.
// Texts are UTF-16 without terminator: a text of n code units has the size 2n.
struct EkmCountedBuffer {
    uint32_t size;
    void* data;
};

// Points at the host's session record; only its first 4 bytes (the session id) are ours.
typedef void* EkmSessionHandle;

struct EkmAuthInfo {
    EkmCountedBuffer userIdentity;
    EkmCountedBuffer secret;
};

struct EkmKeyInfo {
    EkmCountedBuffer name;
    EkmCountedBuffer keyId;
    int32_t keyClass;
    int32_t keyFlags;
};

struct EkmVersion {
    uint8_t major;
    uint8_t minor;
    uint16_t build;
    uint8_t revision;
};

// The provider id in the Windows GUID memory layout.
struct EkmGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct EkmProviderInfo {
    EkmCountedBuffer name;
    EkmGuid providerId;
    EkmVersion providerVersion;
    EkmVersion interfaceVersion;
    int32_t capabilityA;
    int32_t capabilityB;
    int32_t capabilityC;
    int32_t keyIdSize;
    uint8_t capabilityFlag;
};

struct EkmAlgorithmInfo {
    uint32_t algorithmId;
    EkmCountedBuffer name;
    int32_t algorithmClass;
    int32_t keyBits;
    int32_t algorithmFlags;
    int32_t reserved;  // always 0; travels with the record when it is copied out
};

// One entry of the provider's algorithm table; shortName never leaves the module.
struct AlgorithmEntry {
    EkmAlgorithmInfo info;
    const char16_t* shortName;
};

enum class EkmResult : int32_t {
    Success = 0,
    Failure = 1,
    BufferTooSmall = 2,
    NotSupported = 3,
    NotFound = 4,
    AuthenticationFailure = 5,
    InvalidArgument = 6,
};

// A provider error constant; converts to its code.
struct ProviderError {
    constexpr ProviderError(int32_t code, const char16_t* message) : code(code), message(message) {}
    constexpr operator int32_t() const { return code; }

    int32_t code;
    const char16_t* message;
};

static_assert(sizeof(EkmCountedBuffer) == 16 && offsetof(EkmCountedBuffer, size) == 0 &&
                  offsetof(EkmCountedBuffer, data) == 8,
              "EkmCountedBuffer layout");
static_assert(sizeof(EkmAuthInfo) == 32 && offsetof(EkmAuthInfo, userIdentity) == 0 &&
                  offsetof(EkmAuthInfo, secret) == 16,
              "EkmAuthInfo layout");
static_assert(sizeof(EkmKeyInfo) == 40 && offsetof(EkmKeyInfo, name) == 0 && offsetof(EkmKeyInfo, keyId) == 16 &&
                  offsetof(EkmKeyInfo, keyClass) == 32 && offsetof(EkmKeyInfo, keyFlags) == 36,
              "EkmKeyInfo layout");
static_assert(sizeof(EkmVersion) == 6 && offsetof(EkmVersion, major) == 0 && offsetof(EkmVersion, minor) == 1 &&
                  offsetof(EkmVersion, build) == 2 && offsetof(EkmVersion, revision) == 4,
              "EkmVersion layout");
static_assert(sizeof(EkmGuid) == 16, "EkmGuid layout");
static_assert(sizeof(EkmProviderInfo) == 64 && offsetof(EkmProviderInfo, name) == 0 &&
                  offsetof(EkmProviderInfo, providerId) == 16 && offsetof(EkmProviderInfo, providerVersion) == 32 &&
                  offsetof(EkmProviderInfo, interfaceVersion) == 38 && offsetof(EkmProviderInfo, capabilityA) == 44 &&
                  offsetof(EkmProviderInfo, capabilityB) == 48 && offsetof(EkmProviderInfo, capabilityC) == 52 &&
                  offsetof(EkmProviderInfo, keyIdSize) == 56 && offsetof(EkmProviderInfo, capabilityFlag) == 60,
              "EkmProviderInfo layout");
static_assert(sizeof(EkmAlgorithmInfo) == 40 && offsetof(EkmAlgorithmInfo, algorithmId) == 0 &&
                  offsetof(EkmAlgorithmInfo, name) == 8 && offsetof(EkmAlgorithmInfo, algorithmClass) == 24 &&
                  offsetof(EkmAlgorithmInfo, keyBits) == 28 && offsetof(EkmAlgorithmInfo, algorithmFlags) == 32 &&
                  offsetof(EkmAlgorithmInfo, reserved) == 36,
              "EkmAlgorithmInfo layout");
static_assert(sizeof(EkmResult) == 4, "EkmResult is 32 bits");
