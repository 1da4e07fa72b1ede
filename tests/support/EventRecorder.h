// Records every event the module's provider (FerrowKestromEvent) writes while the recorder lives:
// a listener enables the provider for a level and keywords, as a trace session would, and each
// event is kept with its id, level and text. Thread-safe: events may arrive from any thread while a
// test reads or waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "win32/evntprov.h"

struct RecordedEvent {
    uint16_t id;
    uint8_t level;
    uint8_t channel;
    uint64_t keyword;
    bool hasData;
    std::u16string text;  // the event's string without its terminator; empty without data

    std::string utf8() const;
};

class EventRecorder {
public:
    static const GUID providerId;  // {DDB3FC6E-6CC4-4871-9F27-88C1B1F19BBA}
    static constexpr uint64_t applicationKeyword = 0x8000000000000000ULL;
    static constexpr uint8_t errorLevel = 2;
    static constexpr uint8_t informationLevel = 4;

    explicit EventRecorder(uint8_t level = informationLevel, uint64_t matchAnyKeyword = applicationKeyword,
                           uint64_t matchAllKeyword = 0);
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // Ends the listening early; the provider is disabled at once.
    void stop();

    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> withId(uint16_t id) const;
    // The ids in the order the events came.
    std::vector<uint16_t> ids() const;
    // The UTF-8 texts of the events with this id, in order.
    std::vector<std::string> texts(uint16_t id) const;
    void clear();
    // Waits until at least count events have been recorded; false when the timeout passed first.
    bool waitForCount(size_t count, std::chrono::milliseconds timeout) const;

private:
    static void onEvent(void* context, const EVENT_DESCRIPTOR* descriptor, const void* data, uint32_t size);

    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<RecordedEvent> recorded;
    uint32_t listener = 0;
};
