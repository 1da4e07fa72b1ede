// The listener side of event tracing: what a trace session or the event log does on Windows.
// A listener enables one provider for a level and keywords and receives every event that the
// provider writes while it is active. One listener per provider; starting a second replaces the first.
#pragma once

#include "win32/evntprov.h"

// Called on the writing thread for every event. userData is the event's one data item (for a
// text event, the UTF-16 text with its terminator) or null when it has none.
typedef void (*EVENT_LISTENER_CALLBACK)(void* context, const EVENT_DESCRIPTOR* descriptor, const void* userData,
                                        uint32_t userDataSize);

// Returns a listener id (never 0; 0 only for a null provider or callback). Enables the provider at
// once when it is registered, otherwise from inside its later EventRegister. A listener that
// replaces another enables the provider with its own level and keywords, without a disable first.
PLATFORM_API uint32_t EventListenerStart(const GUID* provider, uint8_t level, uint64_t matchAnyKeyword,
                                         uint64_t matchAllKeyword, EVENT_LISTENER_CALLBACK callback, void* context);
// Disables the provider (control code 0) and forgets the listener. Unknown ids are ignored.
// On return no callback into the listener is running any more (unless Stop was called from
// inside one on this thread), so its context may be freed.
PLATFORM_API void EventListenerStop(uint32_t id);
