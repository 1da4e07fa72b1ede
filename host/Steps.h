// The steps the host runs against one loaded module, in the order given on its command line, the
// way the database server calls the exports: output buffers are negotiated by a first call with no
// buffer (result 2 and the needed size) and a second with a buffer of that size. Each step prints
// what the module answered and returns false when the module failed it. A step may take an
// argument, given on the command line as step=argument.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ByteFiles.h"
#include "ProviderModule.h"
#include "Thumbprint.h"

struct HostState {
    HostState(const ProviderExports& exports, std::ostream& out, std::string credentialsFile)
        : exports(exports), out(out), credentialsFile(std::move(credentialsFile))
    {
    }

    const ProviderExports& exports;
    std::ostream& out;
    // Where open-session takes the credentials from; empty for the environment.
    std::string credentialsFile;
    // The host's session record; the module uses its first 4 bytes for the session id.
    std::array<unsigned char, 16> sessionRecord{};
    // The key created or looked up last, which the key steps use when they are not given one.
    std::optional<Thumbprint> currentKey;
    // The input and the ciphertext of the last encrypt, which decrypt without a file checks against.
    std::optional<Bytes> lastPlaintext;
    std::optional<Bytes> lastCiphertext;
};

using StepFunction = bool (*)(HostState& state, const std::string& argument);

struct StepDefinition {
    const char* name;
    const char* description;
    StepFunction run;
    // How the usage shows the argument, e.g. "=NAME" or "[=FILE]"; empty for a step that takes none.
    const char* argument = "";
};

std::vector<StepDefinition> providerSteps();
std::vector<StepDefinition> sessionSteps();
std::vector<StepDefinition> keySteps();

// Every step the host knows, and the one named name (null when there is none).
const std::vector<StepDefinition>& allSteps();
const StepDefinition* findStep(const std::string& name);

// "<step>: <result name> (<number>)".
void printResult(HostState& state, const std::string& step, EkmResult result);
