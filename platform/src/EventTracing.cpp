// The event-tracing calls of providers and listeners, over the process-wide EventRegistry.
#include <vector>

#include "EventRegistry.h"
#include "event_listener.h"
#include "win32/evntprov.h"

namespace {
// A listener sees an event's payload as one block, the data items one after the other.
std::vector<unsigned char> joinDataItems(ULONG count, const EVENT_DATA_DESCRIPTOR* items)
{
    std::vector<unsigned char> joined;
    for (ULONG i = 0; i < count; ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(items[i].Ptr);
        // An item with a null Ptr adds nothing, whatever its Size says; for example, items of 4
        // bytes, a null item and 2 bytes join into one 6-byte block.
        if (bytes != nullptr) joined.insert(joined.end(), bytes, bytes + items[i].Size);
    }
    return joined;
}
}  // namespace

ULONG EventRegister(const GUID* providerId, PENABLECALLBACK enableCallback, PVOID callbackContext,
                    REGHANDLE* regHandle)
{
    if (providerId == nullptr || regHandle == nullptr) return ERROR_INVALID_PARAMETER;
    // registerProvider may already call the provider's enable callback before it returns, when a
    // listener waits for this provider; any exception from the registry is answered with a zeroed
    // handle.
    try {
        EventRegistry::instance().registerProvider(*providerId, enableCallback, callbackContext, regHandle);
        return ERROR_SUCCESS;
    } catch (...) {
        *regHandle = 0;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

ULONG EventUnregister(REGHANDLE regHandle)
{
    // An unknown handle, including one already unregistered, gives ERROR_INVALID_HANDLE.
    return EventRegistry::instance().unregisterProvider(regHandle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

ULONG EventWriteTransfer(REGHANDLE regHandle, const EVENT_DESCRIPTOR* descriptor, const GUID* /*activityId*/,
                         const GUID* /*relatedActivityId*/, ULONG userDataCount, EVENT_DATA_DESCRIPTOR* userData)
{
    // No items with a null array is accepted and delivers an event with no payload.
    if (descriptor == nullptr || (userDataCount != 0 && userData == nullptr)) return ERROR_INVALID_PARAMETER;
    try {
        const void* data = nullptr;
        uint32_t size = 0;
        std::vector<unsigned char> joined;
        // A single item is handed on without a copy; a null Ptr there forces the size to 0.
        if (userDataCount == 1) {
            data = reinterpret_cast<const void*>(userData[0].Ptr);
            size = data != nullptr ? userData[0].Size : 0;
        } else if (userDataCount > 1) {
            // The joined block lives until this call returns, and the listener's callback runs
            // inside write, so the data pointer holds only for that callback.
            joined = joinDataItems(userDataCount, userData);
            data = joined.data();
            size = static_cast<uint32_t>(joined.size());
        }
        bool registered = EventRegistry::instance().write(regHandle, *descriptor, data, size);
        // A registered provider with no listener still succeeds; only an unknown handle fails.
        return registered ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

uint32_t EventListenerStart(const GUID* provider, uint8_t level, uint64_t matchAnyKeyword, uint64_t matchAllKeyword,
                            EVENT_LISTENER_CALLBACK callback, void* context)
{
    // Returns 0 on failure because the registry never hands out 0 as a listener id.
    if (provider == nullptr || callback == nullptr) return 0;
    try {
        return EventRegistry::instance().startListener(*provider, level, matchAnyKeyword, matchAllKeyword, callback,
                                                       context);
    } catch (...) {
        return 0;
    }
}

void EventListenerStop(uint32_t id)
{
    try {
        // An id that is unknown or already stopped is ignored.
        EventRegistry::instance().stopListener(id);
    } catch (...) {
        // Only a failed lock can end up here; the listener is then left as it was.
    }
}
