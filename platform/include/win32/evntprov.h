// Event tracing, provider side: registration, enable notifications and writing events.
// The listener side, which stands in for a trace session, is in event_listener.h.
#pragma once

#include "win32/types.h"

// The registration handle that EventRegister fills in and that EventWriteTransfer and
// EventUnregister take back.
typedef uint64_t REGHANDLE;

struct EVENT_DESCRIPTOR {
    USHORT Id;
    UCHAR Version;
    UCHAR Channel;
    UCHAR Level;
    UCHAR Opcode;
    USHORT Task;
    ULONGLONG Keyword;
};
// The fields pack without padding as 2+1+1+1+1+2 bytes followed by an 8-byte keyword at offset 8,
// matching the Windows layout.
static_assert(sizeof(EVENT_DESCRIPTOR) == 16, "EVENT_DESCRIPTOR is 16 bytes");

// Ptr holds the address as a 64-bit integer, so the struct keeps the same 16-byte layout whatever
// the pointer width.
struct EVENT_DATA_DESCRIPTOR {
    ULONGLONG Ptr;  // address of the data item
    ULONG Size;     // its size in bytes
    ULONG Reserved;
};
static_assert(sizeof(EVENT_DATA_DESCRIPTOR) == 16, "EVENT_DATA_DESCRIPTOR is 16 bytes");

struct EVENT_FILTER_DESCRIPTOR {
    ULONGLONG Ptr;
    ULONG Size;
    ULONG Type;
};

// Passed as isEnabled to the enable callback: 1 when the provider is enabled and 0 when it is
// disabled.
#define EVENT_CONTROL_CODE_DISABLE_PROVIDER 0u
#define EVENT_CONTROL_CODE_ENABLE_PROVIDER 1u

typedef void (*PENABLECALLBACK)(const GUID* sourceId, ULONG isEnabled, UCHAR level, ULONGLONG matchAnyKeyword,
                                ULONGLONG matchAllKeyword, EVENT_FILTER_DESCRIPTOR* filterData, PVOID callbackContext);

// Only the address is stored, nothing is copied, so the data must outlive the write that uses this
// descriptor.
inline void EventDataDescCreate(EVENT_DATA_DESCRIPTOR* descriptor, const void* data, ULONG size)
{
    descriptor->Ptr = reinterpret_cast<ULONGLONG>(data);
    descriptor->Size = size;
    descriptor->Reserved = 0;
}

PLATFORM_API ULONG EventRegister(const GUID* providerId, PENABLECALLBACK enableCallback, PVOID callbackContext,
                                 REGHANDLE* regHandle);
PLATFORM_API ULONG EventUnregister(REGHANDLE regHandle);
PLATFORM_API ULONG EventWriteTransfer(REGHANDLE regHandle, const EVENT_DESCRIPTOR* descriptor, const GUID* activityId,
                                      const GUID* relatedActivityId, ULONG userDataCount,
                                      EVENT_DATA_DESCRIPTOR* userData);
