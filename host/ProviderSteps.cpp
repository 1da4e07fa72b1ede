// provider-info and algorithms: what the database server reads about a provider when it registers it.
#include <cstdio>
#include <vector>

#include "OutputBuffer.h"
#include "Steps.h"
#include "Utf16.h"

namespace {

std::string versionText(const EkmVersion& version)
{
    // Four dotted parts, e.g. major 1, minor 2, build 3 and revision 4 print as 1.2.3.4.
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.build) + "." + std::to_string(version.revision);
}

std::string guidText(const EkmGuid& guid)
{
    // 38 characters for the braced form plus the terminator.
    char text[39];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1, guid.data2,
                  guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4],
                  guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

bool providerInfo(HostState& state, const std::string&)
{
    EkmProviderInfo info{};
    std::vector<unsigned char> name;
    // Only the name is a counted buffer; the other fields are read from the call that returned
    // Success.
    const EkmResult result =
        callWithOutputBuffer([&] { return state.exports.getProviderInfo(&info); }, info.name, name);
    printResult(state, "provider-info", result);
    if (result != EkmResult::Success) return false;
    state.out << "  name: " << utf16BytesToUtf8(info.name.data, info.name.size) << "\n"
              << "  provider id: " << guidText(info.providerId) << "\n"
              << "  provider version: " << versionText(info.providerVersion) << "\n"
              << "  interface version: " << versionText(info.interfaceVersion) << "\n"
              << "  capabilities: " << info.capabilityA << " " << info.capabilityB << " " << info.capabilityC
              << ", flag " << static_cast<int>(info.capabilityFlag) << "\n"
              << "  key id size: " << info.keyIdSize << "\n";
    return true;
}

bool describeAlgorithm(HostState& state, uint32_t algorithmId)
{
    EkmAlgorithmInfo info{};
    std::vector<unsigned char> name;
    const EkmResult result = callWithOutputBuffer(
        [&] { return state.exports.getAlgorithmInfo(static_cast<int32_t>(algorithmId), &info); }, info.name, name);
    printResult(state, "algorithm " + std::to_string(algorithmId), result);
    if (result != EkmResult::Success) return false;
    state.out << "  name: " << utf16BytesToUtf8(info.name.data, info.name.size) << "\n"
              << "  class: " << info.algorithmClass << ", key bits: " << info.keyBits
              << ", flags: " << info.algorithmFlags << "\n";
    return true;
}

// Enumerates from id 0 until the module answers NotFound, describing each algorithm.
bool algorithms(HostState& state, const std::string&)
{
    // The same variable carries each id the module returns into the next call, starting from 0.
    uint32_t algorithmId = 0;
    for (;;) {
        const EkmResult result = state.exports.getNextAlgorithmId(&algorithmId);
        // NotFound is the normal end of the list and makes the step succeed; any other failure
        // fails it.
        if (result == EkmResult::NotFound) {
            printResult(state, "algorithms (end of list)", result);
            return true;
        }
        if (result != EkmResult::Success) {
            printResult(state, "algorithms", result);
            return false;
        }
        // One algorithm the module cannot describe ends the enumeration and fails the step.
        if (!describeAlgorithm(state, algorithmId)) return false;
    }
}

}  // namespace

std::vector<StepDefinition> providerSteps()
{
    // Neither step takes an argument, so the usage shows none for them.
    return {
        {"provider-info", "print the provider information", providerInfo},
        {"algorithms", "enumerate and describe the algorithms", algorithms},
    };
}
