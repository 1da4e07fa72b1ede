/*
 * Runs ekm-keyserver as a child for one test: the constructor writes the roles to a 0600 file,
 * spawns the server with its stdin on a pipe it keeps and its stderr in a file, and blocks until
 * the server's first stdout line, which becomes the base URL. All helpers build a fresh cpprest
 * client against that URL; control() is the shared path for the _control endpoints and throws when
 * the status differs from the expected one. stop() signals as asked, closes the kept stdin end,
 * waits and falls back to SIGKILL; the destructor calls it and reports a nonzero status or any
 * stderr text.
 */
#include "KeyServerProcess.h"

#include "ChildProcess.h"

#include <boost/asio/ssl/context.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifndef EKM_KEYSERVER_PATH
#error "EKM_KEYSERVER_PATH must name the built ekm-keyserver (tests/support/CMakeLists.txt sets it)"
#endif

namespace {

using web::http::status_codes;

// Bounds the wait for the server's first line.
constexpr auto startTimeout = std::chrono::seconds(60);
// Bounds each of the up to two waits in stop.
constexpr auto stopTimeout = std::chrono::seconds(30);
// Timeout of every HTTP request the helpers make.
constexpr auto clientTimeout = std::chrono::seconds(30);

// Both ends close on exec, so that no other child keeps the server's stdin open.
struct Pipe {
    int read = -1;
    int write = -1;

    Pipe()
    {
        int ends[2];
        // pipe2 sets O_CLOEXEC atomically with creation, so no child spawned meanwhile inherits
        // the ends.
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        read = ends[0];
        write = ends[1];
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeRead() { closeEnd(read); }
    void closeWrite() { closeEnd(write); }
    // Hands ownership of the write end to the caller, so the destructor no longer closes it.
    int releaseWrite() { return std::exchange(write, -1); }

private:
    static void closeEnd(int& end)
    {
        if (end >= 0) {
            // The end is set to -1 after closing, so a later closeRead, closeWrite or the
            // destructor does not close it again.
            close(end);
            end = -1;
        }
    }
};

// The first line from the descriptor, without its end; empty when the stream ends first or
// nothing comes in time.
std::string readFirstLine(int descriptor)
{
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{descriptor, POLLIN, 0};
        // Polls in 100-millisecond slices so the deadline is checked even when nothing arrives.
        const int ready = poll(&waiting, 1, 100);
        if (ready < 0 && errno != EINTR) {
            return {};
        }
        if (ready <= 0) {
            continue;
        }
        char c = 0;
        // One byte per read, so nothing past the newline is taken from the pipe.
        const ssize_t count = ::read(descriptor, &c, 1);
        // End of stream means the server closed stdout, usually by exiting, before printing a full
        // line.
        if (count == 0 || (count < 0 && errno != EINTR)) {
            return {};
        }
        if (count == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        }
    }
    return {};
}

void writeRoleFile(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& roles)
{
    // The file is created with mode 0600 first; the ofstream below then opens the existing file,
    // which keeps that mode, so the secrets are never written to a file readable by others.
    const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write the role file");
    }
    close(descriptor);
    std::ofstream stream(file, std::ios::trunc);
    for (const auto& role : roles) {
        stream << role.first << ':' << role.second << '\n';
    }
    if (!stream.flush()) {
        throw std::runtime_error("cannot write the role file");
    }
}

std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string argumentAfter(const std::vector<std::string>& arguments, const std::string& option,
                          const std::string& fallback)
{
    const auto found = std::find(arguments.begin(), arguments.end(), option);
    // E.g. {"--sentrel-mount", "auth2"} gives "auth2"; the option as the last argument, or absent,
    // gives fallback.
    return found != arguments.end() && found + 1 != arguments.end() ? *(found + 1) : fallback;
}

} // namespace

KeyServerProcess::KeyServerProcess(Options options) : options_(std::move(options)), folder_("ekm-keyserver")
{
    const auto roleFile = folder_.path() / "roles";
    writeRoleFile(roleFile, options_.roles);

    std::vector<std::string> arguments = {options_.executable.empty() ? EKM_KEYSERVER_PATH : options_.executable,
                                          "--exit-on-stdin-eof", "--role-file", roleFile.string()};
    arguments.insert(arguments.end(), options_.arguments.begin(), options_.arguments.end());

    const auto errorFile = folder_.path() / "stderr.txt";
    // stderr goes to a file rather than a pipe, so the server never blocks on a full pipe and
    // errorOutput can read it at any time.
    const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errors < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + errorFile.string());
    }
    Pipe input;
    Pipe output;
    try {
        pid_ = spawnChild(arguments, ChildStreams{input.read, output.write, errors});
    } catch (...) {
        close(errors);
        throw;
    }
    close(errors);
    // The parent's copies of the child's ends must go: while output.write stayed open here,
    // readFirstLine would never see end of stream if the server died.
    input.closeRead();
    output.closeWrite();
    // Kept open for the server's lifetime; closing it in stop is the stdin end of stream that
    // --exit-on-stdin-eof is given for.
    stdinPipe_ = input.releaseWrite();

    // The read end closes when output goes out of scope, so only the first line is ever read.
    baseUrl_ = readFirstLine(output.read);
    if (baseUrl_.empty()) {
        const int status = stop(StopBy::Terminate);
        throw std::runtime_error("ekm-keyserver did not start (exit status " + std::to_string(status) +
                                 "): " + errorOutput());
    }
}

KeyServerProcess::~KeyServerProcess()
{
    const int status = stop();
    const std::string errors = errorOutput();
    if (status != 0 || !errors.empty()) {
        // Sanitizer reports and internal errors of the server end up here.
        std::cerr << "ekm-keyserver ended with status " << status << "; its error output:\n" << errors << std::endl;
    }
}

web::http::client::http_client_config KeyServerProcess::clientConfig() const
{
    web::http::client::http_client_config config;
    config.set_timeout(clientTimeout);
    if (!options_.trustedCaFile.empty()) {
        const std::string caFile = options_.trustedCaFile;
        config.set_ssl_context_callback([caFile](boost::asio::ssl::context& context) {
            context.load_verify_file(caFile);
        });
    }
    return config;
}

std::string KeyServerProcess::logIn(const std::string& roleId, const std::string& secretId,
                                    const std::string& space) const
{
    // The mount comes from --sentrel-mount when given, else "sentrel", giving e.g.
    // v1/auth/sentrel/login.
    const std::string mount = argumentAfter(options_.arguments, "--sentrel-mount", "sentrel");
    web::http::client::http_client client(baseUrl_, clientConfig());
    web::http::http_request request(web::http::methods::POST);
    request.set_request_uri("v1/auth/" + mount + "/login");
    if (!space.empty()) {
        request.headers().add("X-Kestrom-Namespace", space);
    }
    web::json::value body = web::json::value::object();
    body["role_id"] = web::json::value::string(roleId);
    body["secret_id"] = web::json::value::string(secretId);
    request.set_body(body);
    const web::http::http_response response = client.request(request).get();
    if (response.status_code() != status_codes::OK) {
        throw std::runtime_error("login answered " + std::to_string(response.status_code()));
    }
    // json::value::at throws when auth or client_token is missing.
    return response.extract_json(true).get().at("auth").at("client_token").as_string();
}

void KeyServerProcess::addFault(const web::json::value& fault) const
{
    control(web::http::methods::POST, "_control/faults", &fault, status_codes::NoContent);
}

web::json::value KeyServerProcess::faults() const
{
    return control(web::http::methods::GET, "_control/faults", nullptr, status_codes::OK)
        .extract_json(true)
        .get()
        .at("faults");
}

void KeyServerProcess::clearFaults() const
{
    control(web::http::methods::DEL, "_control/faults", nullptr, status_codes::NoContent);
}

void KeyServerProcess::revokeTokens() const
{
    control(web::http::methods::POST, "_control/revoke-tokens", nullptr, status_codes::NoContent);
}

web::json::value KeyServerProcess::requests() const
{
    return control(web::http::methods::GET, "_control/requests", nullptr, status_codes::OK)
        .extract_json(true)
        .get()
        .at("requests");
}

void KeyServerProcess::clearRequests() const
{
    control(web::http::methods::DEL, "_control/requests", nullptr, status_codes::NoContent);
}

int KeyServerProcess::stop(StopBy how)
{
    // A stopped server keeps its recorded status, so repeated calls return the same value.
    if (pid_ < 0) {
        return exitStatus_;
    }
    switch (how) {
    case StopBy::ClosingStdin:
        // No signal: closing stdin below is the whole request to stop.
        break;
    case StopBy::Terminate:
        kill(pid_, SIGTERM);
        break;
    case StopBy::Interrupt:
        kill(pid_, SIGINT);
        break;
    }
    // Closed for every StopBy, so a signalled server also sees its stdin end.
    if (stdinPipe_ >= 0) {
        close(stdinPipe_);
        stdinPipe_ = -1;
    }
    auto status = waitForChild(pid_, stopTimeout);
    if (!status) {
        kill(pid_, SIGKILL);
        status = waitForChild(pid_, stopTimeout);
    }
    // A server that survives even SIGKILL for the second wait is reported as 128 + SIGKILL.
    exitStatus_ = status.value_or(128 + SIGKILL);
    pid_ = -1;
    return exitStatus_;
}

std::string KeyServerProcess::errorOutput() const
{
    return contentOf(folder_.path() / "stderr.txt");
}

web::http::http_response KeyServerProcess::control(const web::http::method& method, const std::string& path,
                                                   const web::json::value* body,
                                                   web::http::status_code expected) const
{
    web::http::client::http_client client(baseUrl_, clientConfig());
    web::http::http_request request(method);
    request.set_request_uri(path);
    if (body != nullptr) {
        request.set_body(*body);
    }
    web::http::http_response response = client.request(request).get();
    if (response.status_code() != expected) {
        // The message carries the response body, so the server's own reason shows in the test
        // failure.
        throw std::runtime_error(method + " /" + path + " answered " + std::to_string(response.status_code()) + ": " +
                                 response.extract_string(true).get());
    }
    return response;
}
