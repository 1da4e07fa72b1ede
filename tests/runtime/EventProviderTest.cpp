/*
 * Tests the event provider's gates. errorEventsEnabled and infoEventsEnabled are open only while
 * the provider is registered and an EventRecorder listens with a level and keywords that cover the
 * event. The fixture registers before each test and unregisters after it. The parameterised cases
 * combine listener levels with match-any and match-all keywords, and check both the gates and
 * which gated events reach the recorder. Other tests cover text payloads, a listener that starts
 * before registration, double registration and registering again.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "EventRecorder.h"
#include "FerrowKestromEvent.h"

namespace {

// The one keyword every descriptor carries; a listener's keyword masks must admit this bit for any
// gate to open.
constexpr uint64_t bit63 = EventRecorder::applicationKeyword;

class EventProviderTest : public testing::Test {
protected:
    void SetUp() override { registerEventProvider(); }
    void TearDown() override { unregisterEventProvider(); }

    // Writes one error, one informational event and one trace-shaped event, as the module's
    // callers do: each only when its gate is open.
    static void writeGatedEvents()
    {
        if (errorEventsEnabled()) writeEvent(AlgorithmNotFound);
        if (infoEventsEnabled()) writeEvent(ProviderLoadSuccess);
    }
};

struct ListenerCase {
    uint8_t level;
    uint64_t matchAny;
    uint64_t matchAll;
    bool errors;
    bool information;
};

// gtest calls PrintTo to name a failing case by its level and keyword masks instead of raw bytes.
void PrintTo(const ListenerCase& listener, std::ostream* out)
{
    *out << "level " << static_cast<int>(listener.level) << std::hex << " any 0x" << listener.matchAny << " all 0x"
         << listener.matchAll;
}

class EventGateTest : public EventProviderTest, public testing::WithParamInterface<ListenerCase> {};

TEST_P(EventGateTest, OpensTheGatesTheListenerAskedFor)
{
    const ListenerCase listener = GetParam();
    EventRecorder recorder(listener.level, listener.matchAny, listener.matchAll);
    EXPECT_EQ(listener.errors, errorEventsEnabled());
    EXPECT_EQ(listener.information, infoEventsEnabled());

    writeGatedEvents();
    std::vector<uint16_t> expected;
    // 1003 is AlgorithmNotFound and 1015 is ProviderLoadSuccess, the two events writeGatedEvents
    // may write.
    if (listener.errors) expected.push_back(1003);
    if (listener.information) expected.push_back(1015);
    EXPECT_EQ(expected, recorder.ids());
}

INSTANTIATE_TEST_SUITE_P(
    LevelsAndKeywords, EventGateTest,
    testing::Values(ListenerCase{2, bit63, 0, true, false},                 // errors only
                    ListenerCase{3, bit63, 0, true, false},                 // warning level
                    ListenerCase{4, bit63, 0, true, true},                  // information
                    ListenerCase{0, bit63, 0, true, true},                  // level 0 means every level
                    ListenerCase{5, bit63, bit63, true, true},              // match-all bit 63 alone
                    ListenerCase{4, ~0ULL, 0, true, true},                  // any keyword
                    ListenerCase{1, bit63, 0, false, false},                // critical only
                    ListenerCase{4, 0, 0, false, false},                    // no match-any keyword
                    ListenerCase{4, 1ULL << 62, 0, false, false},           // another keyword
                    ListenerCase{4, bit63 | 1, bit63 | 1, false, false}));  // match-all wants another bit

TEST_F(EventProviderTest, NoListenerMeansClosedGates)
{
    EXPECT_FALSE(errorEventsEnabled());
    EXPECT_FALSE(infoEventsEnabled());
}

TEST_F(EventProviderTest, StoppingTheListenerClosesTheGates)
{
    EventRecorder recorder;
    ASSERT_TRUE(infoEventsEnabled());
    recorder.stop();
    EXPECT_FALSE(errorEventsEnabled());
    EXPECT_FALSE(infoEventsEnabled());
}

TEST_F(EventProviderTest, TextEventsCarryTheirTextAndDescriptor)
{
    EventRecorder recorder;
    writeEvent(GenericError, u"Something went wrong");
    // A null text is recorded as the literal NULL rather than being dropped.
    writeEvent(GenericError, nullptr);
    writeEvent(ProviderLoadSuccess);

    const auto events = recorder.events();
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(2001, events[0].id);
    EXPECT_EQ(2, events[0].level);
    EXPECT_EQ(9, events[0].channel);
    EXPECT_EQ(bit63, events[0].keyword);
    EXPECT_TRUE(events[0].hasData);
    EXPECT_EQ(u"Something went wrong", events[0].text);
    EXPECT_EQ(u"NULL", events[1].text);
    // ProviderLoadSuccess has no data field, so it carries no payload.
    EXPECT_FALSE(events[2].hasData);
}

TEST_F(EventProviderTest, AListenerWaitingBeforeRegistrationEnablesTheProvider)
{
    unregisterEventProvider();
    // A listener that starts before the provider exists opens nothing until registration, which
    // then picks up the listener's error level.
    EventRecorder recorder(EventRecorder::errorLevel);
    EXPECT_FALSE(errorEventsEnabled());
    registerEventProvider();
    EXPECT_TRUE(errorEventsEnabled());
    EXPECT_FALSE(infoEventsEnabled());
}

TEST_F(EventProviderTest, RegisteringTwiceKeepsTheFirstRegistration)
{
    EXPECT_EQ(0u, registerEventProvider());
    // One unregistration must release it all: a registration left behind would still hear the
    // next listener and open the gates.
    unregisterEventProvider();
    EventRecorder recorder;
    EXPECT_FALSE(errorEventsEnabled());
    writeEvent(GenericError, u"after unregistration");
    EXPECT_TRUE(recorder.events().empty());
}

TEST_F(EventProviderTest, UnregisteringClearsTheEnableStateAndAReregistrationHearsTheListener)
{
    EventRecorder recorder;
    ASSERT_TRUE(errorEventsEnabled());
    // Unregistering returns 0, and so does a second unregistration with nothing left to release.
    EXPECT_EQ(0u, unregisterEventProvider());
    EXPECT_FALSE(errorEventsEnabled());
    EXPECT_FALSE(infoEventsEnabled());
    EXPECT_EQ(0u, unregisterEventProvider());

    // After registering again, the recorder that is still running is heard and the gates reopen.
    registerEventProvider();
    EXPECT_TRUE(infoEventsEnabled());
}

}  // namespace
