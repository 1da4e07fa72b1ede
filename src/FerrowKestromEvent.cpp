#include "FerrowKestromEvent.h"

#include <atomic>
#include <string>

// The descriptors and the provider GUID are generated from resources/FerrowKestromEvent.man.

namespace {

constexpr uint32_t errorBit = 1u << 0;
constexpr uint32_t informationBit = 1u << 1;
constexpr ULONGLONG applicationKeyword = 0x8000000000000000ULL;

// What the listeners asked for, as the enable callback last heard it. The callback and the
// registration run one at a time (the system serializes enable notifications); the exports read
// enableBits from any thread without a lock, so it is atomic.
struct ProviderState {
    std::atomic<REGHANDLE> registration{0};
    ULONG enabled = 0;
    UCHAR level = 0;
    ULONGLONG matchAnyKeyword = 0;
    ULONGLONG matchAllKeyword = 0;
    std::atomic<uint32_t> enableBits{0};
    const UCHAR bitLevels[2] = {2, 4};
    const ULONGLONG bitKeywords[2] = {applicationKeyword, applicationKeyword};
};

ProviderState providerState;

bool bitEnabled(const ProviderState& state, int bit)
{
    const bool levelMatches = state.bitLevels[bit] <= state.level || state.level == 0;
    const ULONGLONG keyword = state.bitKeywords[bit];
    const bool keywordMatches = keyword == 0 || ((keyword & state.matchAnyKeyword) != 0 &&
                                                 (keyword & state.matchAllKeyword) == state.matchAllKeyword);
    return levelMatches && keywordMatches;
}

void clearEnableState(ProviderState& state)
{
    state.enabled = 0;
    state.level = 0;
    state.matchAnyKeyword = 0;
    state.matchAllKeyword = 0;
    state.enableBits.store(0, std::memory_order_relaxed);
}

void enableCallback(const GUID* /*sourceId*/, ULONG controlCode, UCHAR level, ULONGLONG matchAnyKeyword,
                    ULONGLONG matchAllKeyword, EVENT_FILTER_DESCRIPTOR* /*filterData*/, PVOID context)
{
    if (context == nullptr) return;
    auto& state = *static_cast<ProviderState*>(context);
    switch (controlCode) {
    case EVENT_CONTROL_CODE_ENABLE_PROVIDER: {
        state.level = level;
        state.matchAnyKeyword = matchAnyKeyword;
        state.matchAllKeyword = matchAllKeyword;
        state.enabled = 1;
        uint32_t bits = 0;
        if (bitEnabled(state, 0)) bits |= errorBit;
        if (bitEnabled(state, 1)) bits |= informationBit;
        state.enableBits.store(bits, std::memory_order_relaxed);
        break;
    }
    case EVENT_CONTROL_CODE_DISABLE_PROVIDER:
        clearEnableState(state);
        break;
    default:
        break;
    }
}

}  // namespace

ULONG registerEventProvider()
{
    if (providerState.registration.load() != 0) return ERROR_SUCCESS;
    REGHANDLE handle = 0;
    const ULONG status = EventRegister(&FerrowKestromEventProvider, enableCallback, &providerState, &handle);
    providerState.registration.store(handle);
    return status;
}

ULONG unregisterEventProvider()
{
    const REGHANDLE handle = providerState.registration.load();
    if (handle == 0) return ERROR_SUCCESS;
    const ULONG status = EventUnregister(handle);
    providerState.registration.store(0);
    // The module stays mapped after an unload; a later load must not start with the old listener's
    // enable bits.
    clearEnableState(providerState);
    return status;
}

bool errorEventsEnabled() { return (providerState.enableBits.load(std::memory_order_relaxed) & errorBit) != 0; }

bool infoEventsEnabled()
{
    return (providerState.enableBits.load(std::memory_order_relaxed) & informationBit) != 0;
}

ULONG writeEvent(const EVENT_DESCRIPTOR& descriptor)
{
    return EventWriteTransfer(providerState.registration.load(), &descriptor, nullptr, nullptr, 0, nullptr);
}

ULONG writeEvent(const EVENT_DESCRIPTOR& descriptor, const char16_t* text)
{
    if (text == nullptr) text = u"NULL";
    EVENT_DATA_DESCRIPTOR data;
    const auto length = std::char_traits<char16_t>::length(text);
    EventDataDescCreate(&data, text, static_cast<ULONG>((length + 1) * sizeof(char16_t)));
    return EventWriteTransfer(providerState.registration.load(), &descriptor, nullptr, nullptr, 1, &data);
}
