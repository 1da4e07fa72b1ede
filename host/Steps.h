// The steps the host runs against one loaded module, in the order given on its command line, the
// way the database server calls the exports: output buffers are negotiated by a first call with no
// buffer (result 2 and the needed size) and a second with a buffer of that size. Each step prints
// what the module answered and returns false when the module failed it. A step may take an
// argument, given on the command line as step=argument.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "ProviderModule.h"

struct HostState {
    const ProviderExports& exports;
    std::ostream& out;
    // Where open-session takes the credentials from; empty for the environment.
    std::string credentialsFile;
    // The host's session record; the module uses its first 4 bytes for the session id.
    std::array<unsigned char, 16> sessionRecord{};
};

using StepFunction = bool (*)(HostState& state, const std::string& argument);

struct StepDefinition {
    const char* name;
    const char* description;
    StepFunction run;
};

std::vector<StepDefinition> providerSteps();
std::vector<StepDefinition> sessionSteps();

// Every step the host knows, and the one named name (null when there is none).
const std::vector<StepDefinition>& allSteps();
const StepDefinition* findStep(const std::string& name);

// "<step>: <result name> (<number>)".
void printResult(HostState& state, const std::string& step, EkmResult result);
