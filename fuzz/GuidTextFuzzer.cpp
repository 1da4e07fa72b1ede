// StringToGuid reads the thumbprints of key_cache.json. Any text either gives a GUID or throws
// "Failed parsing GUID"; whatever it reads is written back by GuidToString (and by FormatGuid, in
// upper case) to a text that reads back to the same GUID. The first 16 bytes of the input, taken as
// a GUID, must survive the same round trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "FuzzCheck.h"
#include "utils/GuidText.h"
#include "win32/types.h"

namespace {

void checkRoundTrip(const GUID& guid)
{
    const std::string lower = GuidToString(guid);
    fuzzCheck(lower.size() == 38, "GuidToString writes 38 characters");
    fuzzCheck(IsEqualGUID(StringToGuid(lower), guid), "StringToGuid(GuidToString(g)) == g");
    const std::string upper = FormatGuid(guid);
    fuzzCheck(upper.size() == 38, "FormatGuid writes 38 characters");
    fuzzCheck(IsEqualGUID(StringToGuid(upper), guid), "StringToGuid(FormatGuid(g)) == g");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        checkRoundTrip(StringToGuid(text));
    } catch (const std::runtime_error& error) {
        fuzzCheck(std::string(error.what()) == "Failed parsing GUID", "StringToGuid fails only with its own text");
    }

    if (size >= sizeof(GUID)) {
        GUID guid;
        std::memcpy(&guid, data, sizeof(guid));
        checkRoundTrip(guid);
    }
    return 0;
}
