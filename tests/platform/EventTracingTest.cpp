/*
 * Exercises the event tracing provider API together with the listener from event_listener.h. A
 * provider registers with an enable callback. A listener started for the provider's GUID enables
 * it with its level and keywords, and gets each written event through its own callback. Stopping
 * the listener disables the provider. ProviderRecorder captures what each enable callback is told
 * and EventRecorder captures deliveries. The fixture stops every listener and unregisters every
 * handle in TearDown. The later tests check the threading rules: a callback may stop its own
 * listener, and EventListenerStop waits for deliveries already running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_listener.h"
#include "win32/evntprov.h"

namespace {
constexpr ULONGLONG kApplicationKeyword = 0x8000000000000000ull;
// Fields in EVENT_DESCRIPTOR order are Id, Version, Channel, Level, Opcode, Task and Keyword. Both
// events are at level 4 with the application keyword, so a listener started with the fixture's
// defaults receives them.
constexpr EVENT_DESCRIPTOR kTextEvent = {2000, 0, 9, 4, 0, 0, kApplicationKeyword};
constexpr EVENT_DESCRIPTOR kPlainEvent = {1013, 0, 9, 4, 0, 0, kApplicationKeyword};

// A provider GUID of its own for every test, so nothing carries over between tests.
GUID freshProviderId()
{
    static std::atomic<uint32_t> next{1};
    // Each call bumps an atomic counter and puts its low byte into the last GUID byte; the rest of
    // the GUID is fixed.
    return GUID{0x7e57e7e1, 0x1234, 0x5678, {0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(next++)}};
}

struct EnableCall {
    ULONG controlCode;
    UCHAR level;
    ULONGLONG matchAny;
    ULONGLONG matchAll;
    // Field-wise comparison, so whole vectors of recorded calls can be compared with EXPECT_EQ.
    bool operator==(const EnableCall& other) const
    {
        return controlCode == other.controlCode && level == other.level && matchAny == other.matchAny &&
               matchAll == other.matchAll;
    }
};

// The provider side: records what its enable callback was told.
struct ProviderRecorder {
    std::vector<EnableCall> calls;

    // The recorder is passed as the context to EventRegister. In these tests controlCode 1 comes
    // with an enable, and 0 with a disable whose level and keywords are all zero.
    static void enableCallback(const GUID*, ULONG controlCode, UCHAR level, ULONGLONG matchAny, ULONGLONG matchAll,
                               EVENT_FILTER_DESCRIPTOR*, PVOID context)
    {
        static_cast<ProviderRecorder*>(context)->calls.push_back({controlCode, level, matchAny, matchAll});
    }
};

struct ReceivedEvent {
    USHORT id;
    bool hasData;
    std::string data;
};

// The listener side: records every event it receives.
struct EventRecorder {
    std::mutex mutex;
    std::vector<ReceivedEvent> events;

    static void callback(void* context, const EVENT_DESCRIPTOR* descriptor, const void* userData, uint32_t size)
    {
        auto* recorder = static_cast<EventRecorder*>(context);
        // The lock serializes appends in case deliveries arrive on several threads at once.
        std::lock_guard<std::mutex> lock(recorder->mutex);
        // An event written without data items arrives with a null pointer, and hasData keeps that
        // apart from an empty payload.
        recorder->events.push_back({descriptor->Id, userData != nullptr,
                                    userData != nullptr ? std::string(static_cast<const char*>(userData), size) : ""});
    }
};

ULONG writeText(REGHANDLE handle, const std::u16string& text)
{
    EVENT_DATA_DESCRIPTOR data;
    // The size includes the terminator: u"mine" gives (4 + 1) × 2 = 10 bytes.
    EventDataDescCreate(&data, text.c_str(), static_cast<ULONG>((text.size() + 1) * sizeof(char16_t)));
    return EventWriteTransfer(handle, &kTextEvent, nullptr, nullptr, 1, &data);
}

// Zero data descriptors, so a listener receives a null payload.
ULONG writePlain(REGHANDLE handle) { return EventWriteTransfer(handle, &kPlainEvent, nullptr, nullptr, 0, nullptr); }

// The bytes of a UTF-16 text with its terminator, as a listener receives them.
std::string bytesOf(const std::u16string& text)
{
    // Uses the same byte count as writeText, so it can be compared directly with what a listener
    // recorded.
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
}

class EventTracingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Stopping an id that a test already stopped is ignored, so tests may stop their own
        // listeners too.
        for (uint32_t id : listeners) EventListenerStop(id);
        for (REGHANDLE handle : handles) EventUnregister(handle);
    }

    REGHANDLE registerProvider()
    {
        REGHANDLE handle = 0;
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value; the handle is kept for TearDown either way.
        EXPECT_EQ(EventRegister(&provider, ProviderRecorder::enableCallback, &recorder, &handle), 0u);
        EXPECT_NE(handle, 0u);
        handles.push_back(handle);
        return handle;
    }

    // The defaults pick up both test events: level 4, the application keyword as match-any and no
    // match-all.
    uint32_t startListener(EventRecorder& events, UCHAR level = 4, ULONGLONG matchAny = kApplicationKeyword,
                           ULONGLONG matchAll = 0)
    {
        // A zero id means the start failed; the id is remembered for TearDown.
        uint32_t id = EventListenerStart(&provider, level, matchAny, matchAll, EventRecorder::callback, &events);
        EXPECT_NE(id, 0u);
        listeners.push_back(id);
        return id;
    }

    // A member initializer, so each test object gets a new GUID.
    GUID provider = freshProviderId();
    ProviderRecorder recorder;
    std::vector<REGHANDLE> handles;
    std::vector<uint32_t> listeners;
};

TEST_F(EventTracingTest, ListenerWaitingBeforeRegistrationEnablesInsideEventRegister)
{
    EventRecorder events;
    // The listener exists before the provider registers. The enable callback must not run until
    // EventRegister, which then reports the waiting listener's level and both keyword masks.
    startListener(events, 2, kApplicationKeyword, kApplicationKeyword);
    EXPECT_TRUE(recorder.calls.empty());
    registerProvider();
    EXPECT_EQ(recorder.calls, (std::vector<EnableCall>{{1, 2, kApplicationKeyword, kApplicationKeyword}}));
}

TEST_F(EventTracingTest, StartEnablesARegisteredProviderAndStopDisablesIt)
{
    registerProvider();
    EXPECT_TRUE(recorder.calls.empty());
    EventRecorder events;
    uint32_t id = startListener(events, 0, 0xff, 0);
    EventListenerStop(id);
    EventListenerStop(id);  // already stopped: ignored
    // The start enables with code 1 and the given values, and the first stop disables with all
    // zeros. The second stop adds no call.
    EXPECT_EQ(recorder.calls, (std::vector<EnableCall>{{1, 0, 0xff, 0}, {0, 0, 0, 0}}));
}

TEST_F(EventTracingTest, ActiveListenerReceivesEventsWithTheirData)
{
    REGHANDLE handle = registerProvider();
    EventRecorder events;
    // The write succeeds with nobody listening, but nothing is recorded.
    EXPECT_EQ(writePlain(handle), 0u);  // nobody listens yet
    uint32_t id = startListener(events);
    EXPECT_EQ(writeText(handle, u"Encrypt success"), 0u);
    EXPECT_EQ(writePlain(handle), 0u);
    EVENT_DATA_DESCRIPTOR two[2];
    EventDataDescCreate(&two[0], "ab", 2);
    EventDataDescCreate(&two[1], "cd", 2);
    // The two items are delivered joined in order and are checked as "abcd" below.
    EXPECT_EQ(EventWriteTransfer(handle, &kTextEvent, nullptr, nullptr, 2, two), 0u);
    EventListenerStop(id);
    // The write after the stop must not be delivered, hence the count of 3.
    writePlain(handle);

    ASSERT_EQ(events.events.size(), 3u);
    EXPECT_EQ(events.events[0].id, 2000);
    EXPECT_EQ(events.events[0].data, bytesOf(u"Encrypt success"));
    EXPECT_EQ(events.events[1].id, 1013);
    EXPECT_FALSE(events.events[1].hasData);
    EXPECT_EQ(events.events[2].data, "abcd");  // the items in order, as one payload
}

TEST_F(EventTracingTest, ListenerHearsOnlyItsOwnProvider)
{
    REGHANDLE own = registerProvider();
    ProviderRecorder otherRecorder;
    const GUID otherProvider = freshProviderId();
    REGHANDLE other = 0;
    // Registered by hand with its own recorder, to show that the listener's enable never reaches
    // it.
    ASSERT_EQ(EventRegister(&otherProvider, ProviderRecorder::enableCallback, &otherRecorder, &other), 0u);
    handles.push_back(other);
    EXPECT_NE(other, own);

    EventRecorder events;
    startListener(events);
    writeText(other, u"not for this listener");
    writeText(own, u"mine");
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].data, bytesOf(u"mine"));
    EXPECT_TRUE(otherRecorder.calls.empty());
}

TEST_F(EventTracingTest, SecondListenerReplacesTheFirst)
{
    REGHANDLE handle = registerProvider();
    EventRecorder first, second;
    uint32_t firstId = startListener(first, 4);
    // A second start for the same provider replaces the first. The first listener gets nothing,
    // and the enable callback is told again with level 2.
    uint32_t secondId = startListener(second, 2);
    EXPECT_NE(firstId, secondId);
    writePlain(handle);
    EventListenerStop(firstId);  // replaced already: must not disable the provider for the second
    writePlain(handle);

    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(second.events.size(), 2u);
    EXPECT_EQ(recorder.calls,
              (std::vector<EnableCall>{{1, 4, kApplicationKeyword, 0}, {1, 2, kApplicationKeyword, 0}}));
    EventListenerStop(secondId);
    // Only stopping the current listener disables the provider.
    EXPECT_EQ(recorder.calls.back(), (EnableCall{0, 0, 0, 0}));
}

TEST_F(EventTracingTest, UnregisteredProviderIsNoLongerNotifiedNorHeard)
{
    REGHANDLE handle = registerProvider();
    EXPECT_EQ(EventUnregister(handle), 0u);
    // Cleared so TearDown does not unregister the handle once more; the test itself checks that a
    // second unregister fails.
    handles.clear();
    EventRecorder events;
    startListener(events);
    // Writing through the unregistered handle fails, and the listener started afterwards finds no
    // provider to enable.
    EXPECT_NE(writePlain(handle), 0u);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(events.events.empty());
    EXPECT_NE(EventUnregister(handle), 0u);
}

TEST_F(EventTracingTest, ListenerMayStopItselfFromItsCallback)
{
    REGHANDLE handle = registerProvider();
    struct SelfStopping {
        uint32_t id = 0;
        int calls = 0;
        static void callback(void* context, const EVENT_DESCRIPTOR*, const void*, uint32_t)
        {
            auto* self = static_cast<SelfStopping*>(context);
            ++self->calls;
            // Stopping from inside the callback must not deadlock. The second write is then not
            // delivered, so calls stays 1 and the last enable call is a disable.
            EventListenerStop(self->id);
        }
    } listener;
    listener.id = EventListenerStart(&provider, 4, kApplicationKeyword, 0, SelfStopping::callback, &listener);
    writePlain(handle);
    writePlain(handle);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(recorder.calls.back().controlCode, 0u);
}

// A listener whose callback holds the writing thread until the test lets it go.
struct HeldCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};

    static void callback(void* context, const EVENT_DESCRIPTOR*, const void*, uint32_t)
    {
        auto* held = static_cast<HeldCallback*>(context);
        // Spins until released, keeping the delivery running on the writer thread.
        held->entered = true;
        while (!held->released) std::this_thread::yield();
    }
};

TEST_F(EventTracingTest, StopReturnsOnlyAfterTheRunningCallbackFinished)
{
    REGHANDLE handle = registerProvider();
    HeldCallback held;
    uint32_t id = EventListenerStart(&provider, 4, kApplicationKeyword, 0, HeldCallback::callback, &held);
    // The write runs on its own thread because it blocks inside the callback until released.
    std::thread writer([&] { writePlain(handle); });
    while (!held.entered) std::this_thread::yield();

    std::atomic<bool> stopReturned{false};
    std::thread stopper([&] {
        EventListenerStop(id);
        stopReturned = true;
    });
    // A stop that returned now would let the caller free a context still in use.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After 50 ms the stop must still be waiting for the held callback.
    EXPECT_FALSE(stopReturned);
    // Releasing the callback lets the write finish, after which the stop can return.
    held.released = true;
    stopper.join();
    writer.join();
    EXPECT_TRUE(stopReturned);
}

// A listener context that notices a callback arriving after its listener was stopped.
struct CheckedContext {
    // state becomes kStopped right after Stop returns, just before the context is deleted.
    static constexpr uint32_t kAlive = 0xa11fe, kStopped = 0xdead;
    std::atomic<uint32_t> state{kAlive};
    std::atomic<long> received{0};

    // Static, so a late call can still be counted after the context it touched has been freed.
    static std::atomic<int> lateCalls;

    static void callback(void* context, const EVENT_DESCRIPTOR*, const void*, uint32_t)
    {
        auto* checked = static_cast<CheckedContext*>(context);
        std::this_thread::yield();  // widen the window in which a stop may overtake the call
        if (checked->state.load() != kAlive) ++lateCalls;
        ++checked->received;
    }
};
std::atomic<int> CheckedContext::lateCalls{0};

// Writers on several threads while listeners come and go: once Stop returns, no callback may
// touch the listener's context any more, which is freed at once.
TEST_F(EventTracingTest, StopWaitsForDeliveriesStillRunning)
{
    REGHANDLE handle = registerProvider();
    // Reset because the static counter outlives a single run of this test.
    CheckedContext::lateCalls = 0;
    std::atomic<bool> writing{true};
    std::vector<std::thread> writers;
    // Four writers loop on writeText until writing turns false.
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&] {
            while (writing) writeText(handle, u"trace");
        });
    }
    for (int round = 0; round < 300; ++round) {
        auto* context = new CheckedContext;
        uint32_t id = EventListenerStart(&provider, 4, kApplicationKeyword, 0, CheckedContext::callback, context);
        while (context->received == 0) std::this_thread::yield();  // stop while events are flowing
        EventListenerStop(id);
        // Marked only after Stop has returned, so any callback that still sees it counts as late.
        context->state = CheckedContext::kStopped;
        delete context;
    }
    writing = false;
    for (auto& writer : writers) writer.join();
    // Across 300 rounds of start and stop, no callback may have seen a stopped context.
    EXPECT_EQ(CheckedContext::lateCalls.load(), 0);
}
}  // namespace
