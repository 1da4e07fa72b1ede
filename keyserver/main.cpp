// ekm-keyserver: a stand-in for the key server that the EKM module talks to, on loopback, for
// tests, benchmarks and trying the module out. See CommandLine.h for its options, KestromApi.h
// for the API and ControlApi.cpp for the test controls.

#include "CommandLine.h"
#include "KeyServer.h"
#include "ShutdownSignal.h"
#include "TlsContext.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int usageFailure = 2;

// Loads the certificate and key once up front, so that a bad file stops the start instead of
// failing every handshake.
void checkTls(const ServerSettings& settings)
{
    if (settings.tls) {
        boost::asio::ssl::context context(boost::asio::ssl::context::tls_server);
        configureServerTls(context, *settings.tls);
    }
}

} // namespace

int main(int argc, char** argv)
{
    blockStopSignals();

    ServerSettings settings;
    try {
        bool helpRequested = false;
        settings = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), helpRequested);
        if (helpRequested) {
            std::cout << usageText();
            return 0;
        }
    } catch (const CommandLineError& error) {
        std::cerr << "ekm-keyserver: " << error.what() << "\n" << usageText();
        return usageFailure;
    }

    try {
        checkTls(settings);
        KeyServer server(settings);
        std::cout << server.start() << std::endl;  // endl flushes: scripts wait for this line
        waitForStop(settings.exitOnStdinEof);
        server.stop();
        // Connections that the listener closed still finish their last completions on the
        // library's thread pool; ending the process under them would drop that queued work.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } catch (const std::exception& error) {
        std::cerr << "ekm-keyserver: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
