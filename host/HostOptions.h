// The command line of ekm-host:
//   ekm-host [--module PATH] [--events none|error|info] [--credentials-file FILE] STEP[=ARGUMENT]...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StepCall {
    std::string name;
    std::string argument;
};

struct HostOptions {
    std::string modulePath;       // default: FerrowKestromEKM.so beside the program
    uint8_t eventLevel = 2;       // 0 none, 2 errors, 4 errors and information
    std::string credentialsFile;  // empty: the environment
    std::vector<StepCall> steps;
    bool help = false;
};

// Throws std::invalid_argument with a message for the user on a malformed command line.
HostOptions parseHostOptions(int argc, char** argv);
std::string hostUsage();
