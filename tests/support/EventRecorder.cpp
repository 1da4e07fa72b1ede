/*
 * Collects the events the listener hands to onEvent: each callback copies the UTF-16 payload into
 * a RecordedEvent, appends it under the mutex and wakes waiters on the condition variable. Readers
 * take a copy of the whole vector under the same mutex, and the filtering helpers work on that
 * copy, so they never hold the lock while the listener's thread delivers more events.
 */
#include "EventRecorder.h"

#include <cstring>

#include <cpprest/asyncrt_utils.h>

#include "event_listener.h"

const GUID EventRecorder::providerId = {0xDDB3FC6E, 0x6CC4, 0x4871, {0x9F, 0x27, 0x88, 0xC1, 0xB1, 0xF1, 0x9B, 0xBA}};

std::string RecordedEvent::utf8() const { return utility::conversions::utf16_to_utf8(text); }

EventRecorder::EventRecorder(uint8_t level, uint64_t matchAnyKeyword, uint64_t matchAllKeyword)
{
    // this is passed as the callback's context and cast back in onEvent, so the recorder must stay
    // at its address while listening.
    listener = EventListenerStart(&providerId, level, matchAnyKeyword, matchAllKeyword, &EventRecorder::onEvent, this);
}

EventRecorder::~EventRecorder() { stop(); }

void EventRecorder::stop()
{
    // A zero listener means already stopped, which makes stop idempotent and safe to repeat from
    // the destructor.
    if (listener == 0) return;
    EventListenerStop(listener);
    listener = 0;
}

void EventRecorder::onEvent(void* context, const EVENT_DESCRIPTOR* descriptor, const void* data, uint32_t size)
{
    auto* recorder = static_cast<EventRecorder*>(context);
    RecordedEvent event{descriptor->Id, descriptor->Level, descriptor->Channel, descriptor->Keyword, data != nullptr, {}};
    if (data != nullptr) {
        // size is in bytes; an odd trailing byte is dropped, e.g. size 7 gives 3 characters and
        // copies 6 bytes.
        event.text.resize(size / sizeof(char16_t));
        if (!event.text.empty()) std::memcpy(&event.text[0], data, event.text.size() * sizeof(char16_t));
        // Only one trailing null is removed, so text holds the string without its terminator.
        if (!event.text.empty() && event.text.back() == u'\0') event.text.pop_back();
    }
    {
        std::lock_guard<std::mutex> guard(recorder->lock);
        recorder->recorded.push_back(std::move(event));
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    recorder->arrived.notify_all();
}

std::vector<RecordedEvent> EventRecorder::events() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

std::vector<RecordedEvent> EventRecorder::withId(uint16_t id) const
{
    std::vector<RecordedEvent> matching;
    // Filters a snapshot, so events that arrive during the loop are not in the result.
    for (const RecordedEvent& event : events()) {
        if (event.id == id) matching.push_back(event);
    }
    return matching;
}

std::vector<uint16_t> EventRecorder::ids() const
{
    std::vector<uint16_t> result;
    for (const RecordedEvent& event : events()) result.push_back(event.id);
    return result;
}

std::vector<std::string> EventRecorder::texts(uint16_t id) const
{
    std::vector<std::string> result;
    for (const RecordedEvent& event : withId(id)) result.push_back(event.utf8());
    return result;
}

void EventRecorder::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.clear();
}

bool EventRecorder::waitForCount(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(lock);
    // The predicate guards against spurious wakeups and returns true at once when count events are
    // already there.
    return arrived.wait_for(guard, timeout, [&] { return recorded.size() >= count; });
}
