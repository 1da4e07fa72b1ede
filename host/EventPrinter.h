// Prints the module's events as the event log would show them, one line each:
// "<level name> <event id> <message text with %1 filled in>". It listens from construction to
// destruction; events may come from any thread and are printed whole, one at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "win32/evntprov.h"

class EventPrinter {
public:
    // Enables the provider for level (2 errors only, 4 errors and information) and its keyword.
    EventPrinter(uint8_t level, std::ostream& out);
    ~EventPrinter();
    EventPrinter(const EventPrinter&) = delete;
    EventPrinter& operator=(const EventPrinter&) = delete;

    // The line for one event, without its line break. data is the event's UTF-16 text with its
    // terminator, or null for an event without data.
    static std::string formatEvent(const EVENT_DESCRIPTOR& descriptor, const void* data, uint32_t size);

private:
    static void onEvent(void* context, const EVENT_DESCRIPTOR* descriptor, const void* data, uint32_t size);

    std::ostream& out;
    std::mutex outputLock;
    uint32_t listener = 0;
};
