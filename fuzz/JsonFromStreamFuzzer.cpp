// getJsonFromStream reads every key server answer. Whatever the bytes, it returns the JSON value
// they hold or, when they hold none (empty, not JSON, something after the value), an empty object;
// it never throws. Fed three ways: a plain container stream, an answer's body as the transport
// hands it over, and a producer/consumer stream that arrives in two pieces.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <cpprest/containerstream.h>
#include <cpprest/http_msg.h>
#include <cpprest/json.h>
#include <cpprest/producerconsumerstream.h>

#include "FuzzCheck.h"
#include "InlineTaskScheduler.h"
#include "helpers/JsonFromStream.h"

namespace {

web::json::value expectedValue(const std::string& bytes)
{
    try {
        return web::json::value::parse(bytes);
    } catch (const std::exception&) {
        return web::json::value::object();
    }
}

concurrency::streams::istream containerStream(const std::string& bytes)
{
    std::vector<uint8_t> collection(bytes.begin(), bytes.end());
    return concurrency::streams::container_buffer<std::vector<uint8_t>>(std::move(collection), std::ios_base::in)
        .create_istream();
}

concurrency::streams::istream answerBody(const std::string& bytes)
{
    web::http::http_response answer(web::http::status_codes::OK);
    if (!bytes.empty()) answer.set_body(bytes);
    return answer.body();
}

concurrency::streams::istream streamInTwoPieces(const std::string& bytes)
{
    concurrency::streams::producer_consumer_buffer<uint8_t> buffer;
    const size_t half = bytes.size() / 2;
    const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
    buffer.putn_nocopy(first, half).wait();
    buffer.putn_nocopy(first + half, bytes.size() - half).wait();
    buffer.close(std::ios_base::out).wait();
    return buffer.create_istream();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    runLibraryTasksInline();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const web::json::value expected = expectedValue(bytes);

    fuzzCheck(getJsonFromStream(containerStream(bytes)) == expected, "a container stream reads as its JSON");
    fuzzCheck(getJsonFromStream(answerBody(bytes)) == expected, "an answer's body reads as its JSON");
    fuzzCheck(getJsonFromStream(streamInTwoPieces(bytes)) == expected, "a stream in pieces reads as its JSON");
    return 0;
}
