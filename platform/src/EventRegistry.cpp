#include "EventRegistry.h"

#include <algorithm>
#include <cstring>

namespace {
// Listeners whose callback this thread is running right now, innermost last. A listener stopped
// from inside its own callback must not wait for that very call to return.
thread_local std::vector<const void*> deliveringOnThisThread;
}  // namespace

bool EventRegistry::GuidLess::operator()(const GUID& a, const GUID& b) const
{
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

EventRegistry& EventRegistry::instance()
{
    // Never destroyed: a module's own static destructors may still write events at process exit.
    static EventRegistry* registry = new EventRegistry;
    return *registry;
}

void EventRegistry::registerProvider(const GUID& provider, PENABLECALLBACK enableCallback, void* context,
                                     REGHANDLE* handle)
{
    std::lock_guard<std::recursive_mutex> control(controlMutex_);
    std::shared_ptr<Listener> waiting;
    Provider registration{provider, enableCallback, context};
    {
        std::unique_lock<std::shared_mutex> table(tableMutex_);
        *handle = ++lastHandle_;
        providers_[*handle] = registration;
        auto found = listeners_.find(provider);
        if (found != listeners_.end()) waiting = found->second;
    }
    // The handle is out before the provider hears of a listener, so it may write from its callback.
    if (waiting) notify({registration}, EVENT_CONTROL_CODE_ENABLE_PROVIDER, waiting.get());
}

bool EventRegistry::unregisterProvider(REGHANDLE handle)
{
    std::lock_guard<std::recursive_mutex> control(controlMutex_);
    std::unique_lock<std::shared_mutex> table(tableMutex_);
    return providers_.erase(handle) != 0;
}

bool EventRegistry::write(REGHANDLE handle, const EVENT_DESCRIPTOR& descriptor, const void* data, uint32_t size)
{
    std::shared_ptr<Listener> listener;
    {
        std::shared_lock<std::shared_mutex> table(tableMutex_);
        auto provider = providers_.find(handle);
        if (provider == providers_.end()) return false;
        auto found = listeners_.find(provider->second.id);
        if (found == listeners_.end()) return true;
        listener = found->second;
        // Counted while the table still lists the listener, so a stop either prevents this
        // delivery or waits for it.
        std::lock_guard<std::mutex> delivery(listener->deliveryMutex);
        ++listener->runningDeliveries;
    }
    deliver(*listener, descriptor, data, size);
    return true;
}

uint32_t EventRegistry::startListener(const GUID& provider, uint8_t level, uint64_t matchAnyKeyword,
                                      uint64_t matchAllKeyword, EVENT_LISTENER_CALLBACK callback, void* context)
{
    std::shared_ptr<Listener> replaced;
    uint32_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> control(controlMutex_);
        std::vector<Provider> registrations;
        auto listener = std::make_shared<Listener>();
        {
            std::unique_lock<std::shared_mutex> table(tableMutex_);
            id = nextListenerId();
            listener->id = id;
            listener->provider = provider;
            listener->level = level;
            listener->matchAnyKeyword = matchAnyKeyword;
            listener->matchAllKeyword = matchAllKeyword;
            listener->callback = callback;
            listener->context = context;
            std::shared_ptr<Listener>& slot = listeners_[provider];
            replaced = slot;
            slot = listener;
            registrations = registrationsOf(provider);
        }
        // A replaced listener hands over without a disable in between: the provider stays
        // enabled and only takes the new level and keywords.
        notify(registrations, EVENT_CONTROL_CODE_ENABLE_PROVIDER, listener.get());
    }
    if (replaced) waitForDeliveries(*replaced);
    return id;
}

void EventRegistry::stopListener(uint32_t id)
{
    std::shared_ptr<Listener> stopped;
    {
        std::lock_guard<std::recursive_mutex> control(controlMutex_);
        std::vector<Provider> registrations;
        {
            std::unique_lock<std::shared_mutex> table(tableMutex_);
            auto found = std::find_if(listeners_.begin(), listeners_.end(),
                                      [id](const auto& entry) { return entry.second->id == id; });
            if (found == listeners_.end()) return;
            stopped = found->second;
            listeners_.erase(found);
            registrations = registrationsOf(stopped->provider);
        }
        notify(registrations, EVENT_CONTROL_CODE_DISABLE_PROVIDER, nullptr);
    }
    // Outside the control lock: a callback still running may itself start or stop a listener.
    waitForDeliveries(*stopped);
}

uint32_t EventRegistry::nextListenerId()
{
    if (++lastListenerId_ == 0) ++lastListenerId_;
    return lastListenerId_;
}

std::vector<EventRegistry::Provider> EventRegistry::registrationsOf(const GUID& provider) const
{
    std::vector<Provider> registrations;
    for (const auto& entry : providers_) {
        if (IsEqualGUID(entry.second.id, provider)) registrations.push_back(entry.second);
    }
    return registrations;
}

void EventRegistry::notify(const std::vector<Provider>& providers, ULONG controlCode, const Listener* listener)
{
    const UCHAR level = listener != nullptr ? listener->level : 0;
    const ULONGLONG matchAny = listener != nullptr ? listener->matchAnyKeyword : 0;
    const ULONGLONG matchAll = listener != nullptr ? listener->matchAllKeyword : 0;
    for (const Provider& provider : providers) {
        if (provider.enableCallback == nullptr) continue;
        try {
            provider.enableCallback(&provider.id, controlCode, level, matchAny, matchAll, nullptr, provider.context);
        } catch (...) {
            // A provider's failure to take a notification is its own; the listener goes on.
        }
    }
}

void EventRegistry::deliver(Listener& listener, const EVENT_DESCRIPTOR& descriptor, const void* data, uint32_t size)
{
    deliveringOnThisThread.push_back(&listener);
    try {
        listener.callback(listener.context, &descriptor, data, size);
    } catch (...) {
        // The writer never learns of a listener's failure, as with a real trace session.
    }
    deliveringOnThisThread.pop_back();
    {
        std::lock_guard<std::mutex> delivery(listener.deliveryMutex);
        --listener.runningDeliveries;
    }
    listener.deliveriesDone.notify_all();
}

void EventRegistry::waitForDeliveries(Listener& listener)
{
    const auto own = std::count(deliveringOnThisThread.begin(), deliveringOnThisThread.end(), &listener);
    std::unique_lock<std::mutex> delivery(listener.deliveryMutex);
    listener.deliveriesDone.wait(delivery, [&] { return listener.runningDeliveries <= own; });
}
