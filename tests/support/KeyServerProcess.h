#pragma once

// KeyServerProcess: a running ekm-keyserver for a test. It starts the program built with this
// tree as a child process on 127.0.0.1 and a free port, hands it the role credentials through a
// role file in a scratch folder (never on the command line), reads its base URL from the first
// line it prints, and stops it when the object goes. The server is started with
// --exit-on-stdin-eof and its stdin is a pipe held here, so a test that dies takes it along.
//
// The helpers for the test controls (faults, tokens, request log) throw std::runtime_error when
// the server refuses them. See keyserver/ControlApi.cpp for what the controls do.
//
// Not thread safe: one thread starts, uses and stops it; the server itself serves many clients.
//
// Linking ekm_test_support is all a test program needs: the library knows where the built
// ekm-keyserver is and has it built first. cpprestsdk's headers define a macro U() that breaks
// GoogleTest's templates, so include <gtest/gtest.h> before this header or define
// _TURN_OFF_PLATFORM_STRING for the test program.

#include "ScratchFolder.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class KeyServerProcess {
public:
    struct Options {
        // Known Sentrel credentials: role id and secret id.
        std::vector<std::pair<std::string, std::string>> roles;
        // Further command-line arguments, e.g. {"--ferrow-mount", "kms/ferrow"} or TLS files.
        std::vector<std::string> arguments;
        // PEM file of a CA that the helpers' own client trusts, for a server on HTTPS.
        std::string trustedCaFile;
        // The program to start; empty: the ekm-keyserver of this build.
        std::string executable;
    };

    enum class StopBy { ClosingStdin, Terminate, Interrupt };

    // Throws std::runtime_error, with the server's error output, when it does not come up.
    explicit KeyServerProcess(Options options = {});
    ~KeyServerProcess();
    KeyServerProcess(const KeyServerProcess&) = delete;
    KeyServerProcess& operator=(const KeyServerProcess&) = delete;

    // The first line the server printed, e.g. "http://127.0.0.1:40123".
    const std::string& baseUrl() const { return baseUrl_; }

    // A client configuration for this server: a 10-second timeout and, for HTTPS, trust in
    // Options::trustedCaFile.
    web::http::client::http_client_config clientConfig() const;

    // Logs in with the Sentrel credentials in the namespace ("" for none) and returns the token.
    std::string logIn(const std::string& roleId, const std::string& secretId, const std::string& space = "") const;

    // Adds a fault, e.g. {"method":"POST","path_prefix":"/v1/ferrow/encrypt","status":503}.
    void addFault(const web::json::value& fault) const;
    // The active faults with their remaining counts.
    web::json::value faults() const;
    void clearFaults() const;
    void revokeTokens() const;
    // The requests the server received so far, as a JSON array (see keyserver/ControlApi.cpp).
    web::json::value requests() const;
    void clearRequests() const;

    // Stops the server and returns its exit status (128 + signal when a signal ended it); later
    // calls return the same. Kills it when it has not ended after 30 seconds.
    int stop(StopBy how = StopBy::ClosingStdin);

    // What the server wrote to stderr so far.
    std::string errorOutput() const;

private:
    web::http::http_response control(const web::http::method& method, const std::string& path,
                                     const web::json::value* body, web::http::status_code expected) const;

    Options options_;
    ScratchFolder folder_;
    pid_t pid_ = -1;
    int stdinPipe_ = -1;
    int exitStatus_ = -1;
    std::string baseUrl_;
};
