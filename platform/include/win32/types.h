// Basic Win32 types as the module's code uses them. Sizes follow the 64-bit Windows ABI
// (LLP64: LONG and ULONG are 32 bits); text characters are UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// C linkage and default visibility keep the plain Win32 names exported even when the library is
// built with hidden visibility.
#define PLATFORM_API extern "C" __attribute__((visibility("default")))

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef UCHAR* PUCHAR;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint64_t ULONGLONG;
typedef int32_t HRESULT;
typedef int32_t NTSTATUS;
typedef char16_t WCHAR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* PVOID;
typedef void* LPVOID;
typedef void* HANDLE;
// A pointer to an incomplete struct makes HINSTANCE a distinct type that another pointer type
// cannot be assigned to without a cast.
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

// The raw 16-byte comparison works because GUID has no padding, as the size check above confirms.
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

#define S_OK ((HRESULT)0)
// Any non-negative value counts as success, so positive codes pass as well as S_OK.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define NT_SUCCESS(status) (((NTSTATUS)(status)) >= 0)
#define STATUS_SUCCESS ((NTSTATUS)0)

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_DLL_INIT_FAILED 1114u
