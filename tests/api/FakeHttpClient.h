// A transport that answers from a script instead of a network, and records what it was asked to
// send. It drains each request's body stream as the real transport does, so a request that reaches
// it with a body already read shows up with an empty body. Used from one thread.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/IHttpClient.h"

class FakeRetryClock;

class FakeHttpClient : public IHttpClient {
public:
    struct Reply {
        Reply(int status = 200, std::string body = std::string()) : status(status), body(std::move(body)) {}
        // An exchange that throws web::http::http_exception with this text instead of answering.
        static Reply failure(std::string message)
        {
            Reply reply;
            reply.transportFailure = std::move(message);
            return reply;
        }

        int status;
        std::string body;
        std::string transportFailure;
    };

    struct SentRequest {
        std::string method;
        std::u16string url;
        std::map<std::string, std::string> headers;  // a header sent twice shows as "a, b"
        std::string body;

        bool hasHeader(const std::string& name) const { return headers.count(name) != 0; }
        std::string header(const std::string& name) const;
    };

    web::http::http_response execute(web::http::http_request request, std::u16string url) override;

    // Answers taken in order; once they are used up, every exchange gets fallback.
    std::deque<Reply> replies;
    Reply fallback;
    // Each exchange moves this clock on by exchangeDuration first (when set).
    FakeRetryClock* clock = nullptr;
    std::chrono::milliseconds exchangeDuration{0};

    std::vector<SentRequest> sent;
};

// A JSON answer {"data": data} as the key server writes a success.
std::string dataBody(const std::string& data);
// A JSON answer {"errors": [error]} as the key server writes a refusal.
std::string errorsBody(const std::string& error);
// The login answer with this token.
std::string loginBody(const std::string& token);
