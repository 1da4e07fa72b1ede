// The CNG hashing calls the module uses for MD5, and the process heap its buffers come from.
#pragma once

#include "win32/types.h"

// Handles are opaque pointers, and BCryptGetProperty takes the same BCRYPT_HANDLE type for
// algorithm and hash objects alike.
typedef void* BCRYPT_HANDLE;
typedef void* BCRYPT_ALG_HANDLE;
typedef void* BCRYPT_HASH_HANDLE;

// Algorithm and property names are UTF-16 literals so that they match LPCWSTR, which is const
// char16_t*.
#define BCRYPT_MD5_ALGORITHM u"MD5"
#define BCRYPT_OBJECT_LENGTH u"ObjectLength"
#define BCRYPT_HASH_LENGTH u"HashDigestLength"

// Each of these statuses has its top bit set, so as a signed NTSTATUS it is negative and
// NT_SUCCESS reports failure.
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_NOT_FOUND ((NTSTATUS)0xC0000225L)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001L)

PLATFORM_API NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId,
                                                  LPCWSTR implementation, ULONG flags);
PLATFORM_API NTSTATUS BCryptGetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputSize,
                                        ULONG* resultSize, ULONG flags);
// hashObject is a caller buffer of the size read through BCRYPT_OBJECT_LENGTH; secret and
// secretSize are for keyed hashes.
PLATFORM_API NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject,
                                       ULONG hashObjectSize, PUCHAR secret, ULONG secretSize, ULONG flags);
PLATFORM_API NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputSize, ULONG flags);
// outputSize must match the size read through BCRYPT_HASH_LENGTH.
PLATFORM_API NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputSize, ULONG flags);
PLATFORM_API NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);
PLATFORM_API NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);

PLATFORM_API HANDLE GetProcessHeap();
PLATFORM_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
PLATFORM_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
