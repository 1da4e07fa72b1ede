// Runs ekm-host (or a script that runs it) as a child process, with its output collected, for tests
// that look at what the host printed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct HostRun {
    int exitCode;
    std::string output;

    bool contains(const std::string& text) const { return output.find(text) != std::string::npos; }
    // A sanitizer's report, which a test that expects the host to fail would otherwise not notice.
    bool sanitizerReported() const { return contains("Sanitizer") || contains("runtime error:"); }
    // True when the lines appear whole and in this order (not necessarily next to each other).
    bool containsInOrder(const std::vector<std::string>& lines) const;
    // The text after prefix on every line that starts with it, in order.
    std::vector<std::string> valuesAfter(const std::string& prefix) const;
};

// A program built beside the test program, e.g. "ekm-host".
std::filesystem::path builtProgram(const std::string& name);

// Runs command with stdout and stderr into outputFile, and stdin from inputFile when given.
HostRun runAndCollect(const std::vector<std::string>& command, const std::filesystem::path& outputFile,
                      const std::filesystem::path& inputFile = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
