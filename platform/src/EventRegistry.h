// The process-wide table of event providers and listeners behind EventRegister and
// EventListenerStart. Thread-safe: providers may write from any number of threads while
// listeners start and stop.
//
// Locking: `controlMutex_` serializes every enable notification (start, stop, register,
// unregister), so a provider sees enable and disable in the order they happened and never after
// it unregistered; it is held while a provider's enable callback runs. `tableMutex_` guards the
// two tables only and is never held while a callback runs, so a listener callback may do
// anything, including stopping its own listener. A listener is removed from the table before
// its stop waits for the deliveries still running into it; once stop returns, no callback into
// that listener runs any more.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "event_listener.h"
#include "win32/evntprov.h"

class EventRegistry {
public:
    static EventRegistry& instance();

    EventRegistry(const EventRegistry&) = delete;
    EventRegistry& operator=(const EventRegistry&) = delete;

    // Stores the new registration handle (never 0) into *handle, then enables the provider at once
    // when a listener waits for it.
    void registerProvider(const GUID& provider, PENABLECALLBACK enableCallback, void* context, REGHANDLE* handle);
    // Returns false for a handle that is not registered.
    bool unregisterProvider(REGHANDLE handle);
    // Hands the event to the provider's active listener, if any. Returns false for a handle that is
    // not registered.
    bool write(REGHANDLE handle, const EVENT_DESCRIPTOR& descriptor, const void* data, uint32_t size);

    // Returns the listener id (never 0). Replaces the provider's previous listener.
    uint32_t startListener(const GUID& provider, uint8_t level, uint64_t matchAnyKeyword,
                           uint64_t matchAllKeyword, EVENT_LISTENER_CALLBACK callback, void* context);
    void stopListener(uint32_t id);

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };

    struct Provider {
        GUID id;
        PENABLECALLBACK enableCallback;
        void* context;
    };

    struct Listener {
        uint32_t id;
        GUID provider;
        uint8_t level;
        uint64_t matchAnyKeyword;
        uint64_t matchAllKeyword;
        EVENT_LISTENER_CALLBACK callback;
        void* context;

        // Deliveries into this listener that have begun and not yet returned.
        std::mutex deliveryMutex;
        std::condition_variable deliveriesDone;
        int runningDeliveries = 0;
    };

    EventRegistry() = default;

    uint32_t nextListenerId();
    std::vector<Provider> registrationsOf(const GUID& provider) const;  // REQUIRES: tableMutex_ held
    static void notify(const std::vector<Provider>& providers, ULONG controlCode, const Listener* listener);
    static void deliver(Listener& listener, const EVENT_DESCRIPTOR& descriptor, const void* data, uint32_t size);
    static void waitForDeliveries(Listener& listener);

    std::recursive_mutex controlMutex_;
    mutable std::shared_mutex tableMutex_;
    std::map<REGHANDLE, Provider> providers_;
    std::map<GUID, std::shared_ptr<Listener>, GuidLess> listeners_;
    REGHANDLE lastHandle_ = 0;
    uint32_t lastListenerId_ = 0;
};
