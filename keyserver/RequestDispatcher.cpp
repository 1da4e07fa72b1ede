/*
 * Reads the whole body of each request asynchronously, captures it as a ReceivedRequest and routes
 * it. Control paths go to control_ without logging; every other request is logged, then either
 * answered by api_ or handled by the fault that faults_ returns for its method and raw path. A
 * fault can answer with a set status and body, delay the real answer on a pool timer, or hold the
 * request unanswered. Each asynchronous step captures a shared_ptr to the dispatcher, so it has to
 * be owned by a shared_ptr.
 */
#include "RequestDispatcher.h"

#include <boost/asio/steady_timer.hpp>
#include <pplx/threadpool.h>

#include <iostream>
#include <utility>

namespace {

using web::http::http_request;
using web::http::http_response;
using web::http::status_codes;

// Sends the answer; a client that has gone away is no error of ours.
void send(const http_request& request, const http_response& response)
{
    // Send failures are caught inside the continuation, so the task leaves no unobserved exception
    // behind.
    request.reply(response).then([](pplx::task<void> sent) {
        try {
            sent.get();
        } catch (const std::exception&) {
        }
    });
}

void sendInternalError(const http_request& request, const std::exception& error)
{
    std::cerr << "ekm-keyserver: internal error: " << error.what() << std::endl;
    send(request, toHttpResponse(errorReply(status_codes::InternalError, "internal error")));
}

} // namespace

RequestDispatcher::RequestDispatcher(const Settings& settings)
    : tokens_(settings.roles),
      api_(keys_, tokens_, settings.sentrelMount, settings.ferrowMount),
      control_(tokens_, faults_, log_),
      basePath_(settings.basePath)
{
}

void RequestDispatcher::dispatch(http_request request)
{
    // The captured pointer keeps the dispatcher alive until the body has been read and handled.
    auto self = shared_from_this();
    request.extract_vector().then([self, request](pplx::task<std::vector<unsigned char>> bodyTask) {
        try {
            // get rethrows a failed body read, which becomes a 500 below.
            const std::vector<unsigned char> body = bodyTask.get();
            self->handle(request, ReceivedRequest::capture(request, std::string(body.begin(), body.end())));
        } catch (const std::exception& error) {
            sendInternalError(request, error);
        }
    });
}

void RequestDispatcher::handle(const http_request& request, const ReceivedRequest& received)
{
    const std::string routePath = routePathOf(received.path);
    // Tested before logging, so control calls never appear in the request log and are never
    // subject to faults.
    if (ControlApi::isControlPath(routePath)) {
        send(request, toHttpResponse(control_.answer(received, routePath, request.remote_address())));
        return;
    }
    log_.record(received);
    // The raw path, not routePath, is what faults are matched against, so it still carries the
    // base path and the percent-encoding.
    if (const auto fault = faults_.take(received.method, received.path)) {
        applyFault(*fault, request, received, routePath);
        return;
    }
    send(request, toHttpResponse(api_.answer(received, routePath)));
}

void RequestDispatcher::applyFault(const Fault& fault, const http_request& request, const ReceivedRequest& received,
                                   const std::string& routePath)
{
    switch (fault.kind) {
    case Fault::Kind::Status:
        send(request, toHttpResponse(Reply{fault.status, fault.jsonBody}));
        return;
    case Fault::Kind::NonJson: {
        http_response response(fault.status);
        response.set_body(fault.textBody, fault.contentType);
        send(request, response);
        return;
    }
    case Fault::Kind::Delay:
        // The answer is computed only when the timer fires, so it reflects the key store at that
        // moment.
        answerLater(fault.delay, request, received, routePath);
        return;
    case Fault::Kind::Drop: {
        std::lock_guard<std::mutex> lock(heldMutex_);
        // A held request is kept without a reply; heldMutex_ guards held_, since handlers run on
        // several pool threads.
        held_.push_back(request);
        return;
    }
    }
}

void RequestDispatcher::answerLater(std::chrono::milliseconds delay, const http_request& request,
                                    const ReceivedRequest& received, const std::string& routePath)
{
    // A timer on the library's own thread pool, so that no thread sleeps through the delay.
    auto timer = std::make_shared<boost::asio::steady_timer>(crossplat::threadpool::shared_instance().service(), delay);
    auto self = shared_from_this();
    // The error code is ignored, so the answer is sent whatever the wait reports.
    timer->async_wait([self, timer, request, received, routePath](const boost::system::error_code&) {
        try {
            send(request, toHttpResponse(self->api_.answer(received, routePath)));
        } catch (const std::exception& error) {
            sendInternalError(request, error);
        }
    });
}

std::string RequestDispatcher::routePathOf(const std::string& rawPath) const
{
    // Paths outside the base path, and every path when the base is "/" or empty, pass through
    // unchanged.
    if (basePath_.empty() || basePath_ == "/" || rawPath.compare(0, basePath_.size(), basePath_) != 0) {
        return rawPath;
    }
    const std::string below = rawPath.substr(basePath_.size());
    // With base "/kestrom", "/kestrom/v1/keys" gives "/v1/keys" and "/kestrom" gives "/".
    return below.empty() || below.front() != '/' ? "/" + below : below;
}
