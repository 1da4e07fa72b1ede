/*
 * Parses the ekm-host command line into HostOptions and builds the usage text. Arguments are read
 * left to right, and a later option overrides an earlier one. The default module path is set
 * first, so --module replaces it. Every argument not starting with -- is a step, checked against
 * the registered steps while parsing, so an unknown step fails the whole command line before any
 * step runs. The usage lists the steps from allSteps in their registered order.
 */
#include "HostOptions.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "Steps.h"

namespace {

std::string besideProgram(const std::string& fileName)
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the program's own path cannot be read, the bare file name is returned and left for the
    // loader to find.
    if (error) return fileName;
    return (program.parent_path() / fileName).string();
}

uint8_t eventLevel(const std::string& name)
{
    if (name == "none") return 0;
    if (name == "error") return 2;
    if (name == "info") return 4;
    throw std::invalid_argument("--events takes none, error or info, not " + name);
}

StepCall stepCall(const std::string& text)
{
    const auto equals = text.find('=');
    // Splits at the first '=': "encrypt=a=b" gives name "encrypt" and argument "a=b"; with no '='
    // the argument is empty.
    StepCall call{text.substr(0, equals), equals == std::string::npos ? "" : text.substr(equals + 1)};
    if (findStep(call.name) == nullptr) throw std::invalid_argument("unknown step " + call.name);
    return call;
}

}  // namespace

HostOptions parseHostOptions(int argc, char** argv)
{
    HostOptions options;
    options.modulePath = besideProgram("FerrowKestromEKM.so");
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Consumes the next argument as this option's value by advancing i, so the loop skips it;
        // throws when the option is the last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(argument + " needs a value");
            return argv[++i];
        };
        if (argument == "--help" || argument == "-h") {
            // --help only sets the flag and parsing goes on, so a later bad argument still throws.
            options.help = true;
        } else if (argument == "--module") {
            options.modulePath = value();
        } else if (argument == "--events") {
            options.eventLevel = eventLevel(value());
        } else if (argument == "--credentials-file") {
            options.credentialsFile = value();
        } else if (argument.rfind("--", 0) == 0) {
            throw std::invalid_argument("unknown option " + argument);
        } else {
            options.steps.push_back(stepCall(argument));
        }
    }
    return options;
}

std::string hostUsage()
{
    std::string usage =
        "usage: ekm-host [--module PATH] [--events none|error|info] [--credentials-file FILE] STEP[=ARGUMENT]...\n"
        "Loads the provider module as the database server does, initializes the provider, runs the steps in\n"
        "order, frees the provider and unloads the module. The module's error events are printed as they\n"
        "come (--events error, the default), with its information and trace events too with --events info\n"
        "(traces only while config.json sets enableTrace), or none with --events none.\n"
        "open-session takes EKM_ROLE_ID and EKM_SECRET_ID from the credentials file, a file of NAME=value\n"
        "lines with these two names (blank lines and lines starting with # are skipped), and a name the\n"
        "file does not give from the environment. A line that is not NAME=value with one of the two names,\n"
        "or a credential found nowhere, fails open-session before the session is opened.\n"
        "Output buffers are negotiated as the database server does: a first call without a buffer, then\n"
        "one with the size the module asked for. The key steps share a current key: the one created or\n"
        "looked up last, or chosen with use-key. THUMBPRINT is 32 hex digits (the 16 bytes in buffer\n"
        "order); where it is optional, leaving it out or giving \"last\" means the current key.\n"
        "encrypt=FILE writes the ciphertext to FILE.enc (read from standard input, it is printed) and\n"
        "keeps it with its input: decrypt without a file decrypts that ciphertext and fails unless the\n"
        "input comes back; decrypt=FILE writes the plaintext to FILE.dec. One key's lifecycle:\n"
        "  open-session create-key=k key-info-by-name=k key-info-by-id key-info-by-thumb export-key\n"
        "  encrypt=FILE decrypt drop-key close-session\n"
        "Steps:\n";
    for (const StepDefinition& step : allSteps()) {
        usage += "  " + std::string(step.name) + step.argument + "  " + step.description + "\n";
    }
    return usage;
}
