// convertPemToRsaPublicBlob reads the PEM public key text that the key server returned. Any text
// either gives a blob or throws a std::exception (Crypto++'s). A blob is copied into a buffer of
// exactly the size the first call returned, so writing beyond it is an AddressSanitizer report; its
// header must describe what follows it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "EkmInterface.h"
#include "FuzzCheck.h"
#include "RsaPublicBlob.h"

namespace {

uint32_t headerField(const uint8_t* blob, size_t index)
{
    const uint8_t* field = blob + 4 * index;
    return static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
           static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
}

void checkBlob(const uint8_t* blob, size_t size)
{
    fuzzCheck(size >= 24, "a blob has its header");
    fuzzCheck(headerField(blob, 0) == 0x31415352, "the magic is RSA1");
    const uint32_t exponentSize = headerField(blob, 2);
    const uint32_t modulusSize = headerField(blob, 3);
    fuzzCheck(headerField(blob, 4) == 0 && headerField(blob, 5) == 0, "no prime sizes");
    fuzzCheck(size == 24ull + exponentSize + modulusSize, "the header's sizes add up to the blob's");
    fuzzCheck(exponentSize > 0 && blob[24] != 0, "the exponent is written without leading zeros");
    fuzzCheck(modulusSize > 0 && blob[24 + exponentSize] != 0, "the modulus is written without leading zeros");
    fuzzCheck(blob[24 + exponentSize + modulusSize - 1] & 1, "the modulus is odd");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string pem(reinterpret_cast<const char*>(data), size);
    int needed = 0;
    try {
        needed = convertPemToRsaPublicBlob(pem, false, nullptr);
    } catch (const std::exception&) {
        return 0;
    }
    fuzzCheck(needed > 0, "a blob has a size");

    std::unique_ptr<uint8_t[]> bytes(new uint8_t[needed]);
    EkmCountedBuffer out{static_cast<uint32_t>(needed), bytes.get()};
    fuzzCheck(convertPemToRsaPublicBlob(pem, true, &out) == needed, "both calls give the same size");
    fuzzCheck(out.size == static_cast<uint32_t>(needed), "the copy reports the size");
    checkBlob(bytes.get(), out.size);
    return 0;
}
