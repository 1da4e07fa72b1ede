/*
 * Each exchange records the request, advances the fake clock, then takes the next scripted reply
 * or the fallback. It either throws that reply as a transport failure or returns it as a response.
 * The helpers below write JSON bodies in the key server's shapes.
 */
#include "FakeHttpClient.h"

#include <cpprest/containerstream.h>
#include <cpprest/http_msg.h>

#include "FakeRetryClock.h"

std::string FakeHttpClient::SentRequest::header(const std::string& name) const
{
    const auto entry = headers.find(name);
    return entry == headers.end() ? std::string() : entry->second;
}

web::http::http_response FakeHttpClient::execute(web::http::http_request request, std::u16string url)
{
    SentRequest record;
    record.method = request.method();
    record.url = std::move(url);
    for (const auto& header : request.headers()) {
        record.headers[header.first] = header.second;
    }
    // A request without a body has no open stream and is recorded with an empty body.
    concurrency::streams::istream body = request.body();
    if (body.is_open()) {
        concurrency::streams::container_buffer<std::string> buffer;
        body.read_to_end(buffer).get();
        record.body = buffer.collection();
    }
    sent.push_back(record);

    // The clock moves before the reply is chosen, so an exchange that fails in transport also
    // costs exchangeDuration.
    if (clock != nullptr) {
        clock->advance(exchangeDuration);
    }
    // Copied, so the fallback stays in place for every later exchange.
    Reply reply = fallback;
    if (!replies.empty()) {
        reply = replies.front();
        replies.pop_front();
    }
    if (!reply.transportFailure.empty()) {
        throw web::http::http_exception(reply.transportFailure);
    }
    web::http::http_response response(static_cast<web::http::status_code>(reply.status));
    // An empty scripted body leaves the response without any body set.
    if (!reply.body.empty()) {
        response.set_body(reply.body);
    }
    return response;
}

std::string dataBody(const std::string& data) { return "{\"data\":" + data + "}"; }

// error is inserted without escaping, so it must not contain quotes or backslashes.
std::string errorsBody(const std::string& error) { return "{\"errors\":[\"" + error + "\"]}"; }

std::string loginBody(const std::string& token)
{
    return "{\"auth\":{\"client_token\":\"" + token + "\",\"lease_duration\":0}}";
}
