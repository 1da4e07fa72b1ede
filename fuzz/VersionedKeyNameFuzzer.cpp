// parseVersionedKeyName splits the key names that the host passes. The result is empty exactly when
// the name holds no "?version=", and otherwise puts the name back together around the first marker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "utils/VersionedKeyName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string marker = "?version=";
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> parts = parseVersionedKeyName(name);

    if (parts.empty()) {
        fuzzCheck(name.find(marker) == std::string::npos, "no split only without the marker");
        return 0;
    }
    fuzzCheck(parts.size() == 2, "a split gives the base name and the version text");
    fuzzCheck(parts[0] + marker + parts[1] == name, "the two parts and the marker make the name");
    fuzzCheck(parts[0].find(marker) == std::string::npos, "the split is at the first marker");
    return 0;
}
