#include "helpers/StreamToEnd.h"

#include <cstdint>

namespace {

// Most bodies the key server sends fit in one read; a longer one takes several.
constexpr size_t ChunkSize = 8 * 1024;

}  // namespace

std::string readStreamToEnd(concurrency::streams::istream stream)
{
    // Not read_to_end: it chains a library continuation per step, and each one is a handoff to the
    // library's shared thread pool that this thread then waits for. getn completes on this thread
    // when it can be answered from what the buffer holds, and otherwise waits once until the
    // chunk is full or the writer has closed the stream.
    concurrency::streams::streambuf<uint8_t> buffer = stream.streambuf();
    std::string bytes;
    uint8_t chunk[ChunkSize];
    for (;;) {
        const size_t read = buffer.getn(chunk, ChunkSize).get();
        if (read == 0) return bytes;
        bytes.append(reinterpret_cast<const char*>(chunk), read);
    }
}
