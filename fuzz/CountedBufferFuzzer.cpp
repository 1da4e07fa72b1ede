// toWString reads the key names that the host passes as counted UTF-16 buffers. The buffer is
// copied into an allocation of exactly its size, so reading one byte beyond it is an AddressSanitizer
// report. The result holds size/2 code units, byte for byte; toString keeps all size bytes. The
// name then takes the road of a lookup by name: UTF-8 (which refuses a lone surrogate) and the
// version split.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "EkmInterface.h"
#include "FuzzCheck.h"
#include "utils/CountedBuffer.h"
#include "utils/TextConversion.h"
#include "utils/VersionedKeyName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX) return 0;
    // An empty buffer comes as a null pointer, as the host may pass it.
    std::unique_ptr<uint8_t[]> bytes(size == 0 ? nullptr : new uint8_t[size]);
    if (size != 0) std::memcpy(bytes.get(), data, size);
    const EkmCountedBuffer buffer{static_cast<uint32_t>(size), bytes.get()};

    const std::u16string text = toWString(buffer);
    fuzzCheck(text.size() == size / 2, "toWString reads size/2 code units");
    fuzzCheck(text.empty() || std::memcmp(text.data(), data, text.size() * 2) == 0, "toWString copies the bytes");

    const std::string raw = toString(buffer);
    fuzzCheck(raw.size() == size && (size == 0 || std::memcmp(raw.data(), data, size) == 0),
              "toString copies the bytes");

    try {
        const std::string utf8 = toUtf8(text);
        fuzzCheck(toUtf16(utf8) == text, "a name converted to UTF-8 converts back");
        parseVersionedKeyName(utf8);
    } catch (const std::range_error&) {
        // A lone surrogate is no text; the export answers it as a failed lookup.
    }
    return 0;
}
