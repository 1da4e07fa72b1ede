/*
 * Turns each event of the module's provider into one text line on a stream. The constructor starts
 * a listener for the provider's GUID, taken from the message catalogue, and passes the static
 * onEvent with this object as its context; the destructor stops that listener. formatEvent builds
 * the line from the catalogue's level name and message. onEvent writes the line under a mutex so
 * that lines from concurrent callbacks do not interleave.
 */
#include "EventPrinter.h"

#include <cstring>

#include "FerrowKestromEventMessages.h"
#include "Utf16.h"
#include "event_listener.h"

namespace {

constexpr uint64_t applicationKeyword = 0x8000000000000000ULL;

GUID providerId()
{
    const auto& id = FerrowKestromEventMessages::providerGuid;
    GUID guid{id.data1, id.data2, id.data3, {}};
    std::memcpy(guid.Data4, id.data4, sizeof(guid.Data4));
    return guid;
}

// The event's text without its terminator; invalid UTF-16 is shown as a note, not thrown.
std::string eventData(const void* data, uint32_t size)
{
    if (data == nullptr) return {};
    try {
        // After conversion, trailing NULs are trimmed so that the terminator the event carries
        // does not end up in the printed line.
        std::string text = utf16BytesToUtf8(data, size);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    } catch (const std::exception&) {
        return "(text that is not UTF-16)";
    }
}

// The catalogue's text with its line break dropped and %1 replaced by data.
std::string fillMessage(std::string message, const std::string& data)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    const auto placeholder = message.find("%1");
    // Only the first %1 is replaced, e.g. "Key %1 created.\r\n" with data "k" gives "Key k
    // created.".
    if (placeholder != std::string::npos) message.replace(placeholder, 2, data);
    return message;
}

}  // namespace

EventPrinter::EventPrinter(uint8_t level, std::ostream& out) : out(out)
{
    const GUID provider = providerId();
    listener = EventListenerStart(&provider, level, applicationKeyword, 0, &EventPrinter::onEvent, this);
}

EventPrinter::~EventPrinter() { EventListenerStop(listener); }

std::string EventPrinter::formatEvent(const EVENT_DESCRIPTOR& descriptor, const void* data, uint32_t size)
{
    const char* level = FerrowKestromEventMessages::levelName(descriptor.Level);
    std::string line = level != nullptr ? level : "Level" + std::to_string(descriptor.Level);
    line += " " + std::to_string(descriptor.Id) + " ";
    const auto* event = FerrowKestromEventMessages::findEvent(descriptor.Id);
    const std::string text = eventData(data, size);
    if (event != nullptr) return line + fillMessage(event->text, text);
    return line + "(no message text)" + (text.empty() ? "" : " " + text);
}

void EventPrinter::onEvent(void* context, const EVENT_DESCRIPTOR* descriptor, const void* data, uint32_t size)
{
    auto* printer = static_cast<EventPrinter*>(context);
    const std::string line = formatEvent(*descriptor, data, size);
    // The line is formatted before the lock is taken, so only the write itself is serialized
    // between threads.
    std::lock_guard<std::mutex> lock(printer->outputLock);
    printer->out << line << std::endl;
}
