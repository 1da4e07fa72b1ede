// Reading request bodies and answers: the same bytes and values as the library's own readers give,
// and for a body that is already in memory, no work handed to the library's thread pool (each
// handoff is a wait for the calling thread, and many threads' handoffs queue on the one pool).
#include <gtest/gtest.h>

#include <cpprest/http_msg.h>
#include <cpprest/producerconsumerstream.h>

#include <exception>
#include <future>
#include <stdexcept>
#include <string>

#include "PoolHandoffCounter.h"
#include "helpers/JsonFromStream.h"
#include "helpers/RequestHelper.h"

namespace {

// Every test asks for the counter first, so that it is installed before the program's first task.
PoolHandoffCounter& handoffs() { return PoolHandoffCounter::installed(); }

web::json::value payload()
{
    web::json::value json = web::json::value::object();
    json["plaintext"] = web::json::value::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    json["context"] = web::json::value::string("K\xC3\xA4se \xE2\x82\xAC");  // not ASCII: UTF-8 on the wire
    return json;
}

// The text a request would send; drains its body.
std::string sentText(web::http::http_request& request) { return request.extract_utf8string(true).get(); }

TEST(RequestBodyCopy, BothRequestsCarryTheSameJsonTextWithoutAHandoff)
{
    PoolHandoffCounter& counter = handoffs();
    web::http::http_request source(web::http::methods::POST);
    source.set_body(payload());
    web::http::http_request destination(web::http::methods::POST);

    const long before = counter.fromThisThread();
    RequestHelper::copyRequestBody(&source, &destination);
    EXPECT_EQ(counter.fromThisThread(), before);

    const std::string expected = payload().serialize();
    EXPECT_EQ(source.headers().content_type(), "application/json");
    EXPECT_EQ(destination.headers().content_type(), "application/json");
    EXPECT_EQ(sentText(source), expected);
    EXPECT_EQ(sentText(destination), expected);
}

TEST(RequestBodyCopy, ABodyOfAnotherContentTypeIsRefusedAsTheLibraryRefusesIt)
{
    handoffs();
    web::http::http_request source(web::http::methods::POST);
    source.set_body(std::string(R"({"plaintext":"AA=="})"));  // text/plain
    web::http::http_request destination(web::http::methods::POST);
    EXPECT_THROW(RequestHelper::copyRequestBody(&source, &destination), web::http::http_exception);
}

TEST(JsonFromStream, AnAnswerInMemoryIsReadWithoutAHandoff)
{
    PoolHandoffCounter& counter = handoffs();
    const std::string text = R"({"data":{"ciphertext":"ferrow:v1:AAEC"}})";
    web::http::http_response answer(web::http::status_codes::OK);
    answer.set_body(text);

    const long before = counter.fromThisThread();
    const web::json::value json = getJsonFromStream(answer.body());
    EXPECT_EQ(counter.fromThisThread(), before);
    EXPECT_EQ(json, web::json::value::parse(text));
}

// An answer's body arrives after its status: the reader waits for what is missing, in pieces larger
// than one read, until the writer closes the stream.
TEST(JsonFromStream, AStreamStillBeingWrittenIsReadToItsEnd)
{
    handoffs();
    const std::string text = R"({"data":{"keys":[")" + std::string(20000, 'k') + R"("]}})";
    concurrency::streams::producer_consumer_buffer<uint8_t> buffer;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    buffer.putn_nocopy(bytes, 10).wait();
    std::future<web::json::value> reading =
        std::async(std::launch::async, [&buffer] { return getJsonFromStream(buffer.create_istream()); });
    buffer.putn_nocopy(bytes + 10, text.size() - 10).wait();
    buffer.close(std::ios_base::out).wait();
    EXPECT_EQ(reading.get(), web::json::value::parse(text));
}

TEST(JsonFromStream, WhatCannotBeReadOrParsedReadsAsAnEmptyObject)
{
    handoffs();
    for (const char* text : {"", "<html>Bad Gateway</html>", "{}x"}) {
        web::http::http_response answer(web::http::status_codes::BadGateway);
        if (*text != 0) answer.set_body(std::string(text));
        EXPECT_EQ(getJsonFromStream(answer.body()), web::json::value::object()) << text;
    }

    concurrency::streams::producer_consumer_buffer<uint8_t> dropped;
    const std::string start = R"({"data":{)";
    concurrency::streams::istream body = dropped.create_istream();
    dropped.putn_nocopy(reinterpret_cast<const uint8_t*>(start.data()), start.size()).wait();
    // How the library's client ends an answer whose connection dropped.
    pplx::task<void> closing =
        dropped.close(std::ios_base::out, std::make_exception_ptr(std::runtime_error("connection dropped")));
    EXPECT_EQ(getJsonFromStream(body), web::json::value::object());
    try {
        closing.wait();
    } catch (const std::runtime_error&) {
        // The close reports the failure it was given, as it does to the library's client.
    }
}

}  // namespace
