// ekm-host: stands in for the database server. It loads the provider module through the platform
// loader, so the module's entry point runs, and calls the exports the way the server does.
#include <iostream>
#include <memory>
#include <stdexcept>

#include "EventPrinter.h"
#include "HostOptions.h"
#include "ProviderModule.h"
#include "Steps.h"

namespace {

constexpr int stepFailed = 1;
constexpr int cannotRun = 2;

bool runStep(HostState& state, const StepCall& call)
{
    try {
        return findStep(call.name)->run(state, call.argument);
    } catch (const std::exception& error) {
        state.out << call.name << ": " << error.what() << "\n";
        return false;
    }
}

// Initializes the provider, runs the steps until one fails, and frees the provider.
int runSteps(const ProviderModule& module, const HostOptions& options)
{
    HostState state(module.exports(), std::cout, options.credentialsFile);
    const EkmResult initialized = module.exports().initializeProvider();
    printResult(state, "initialize-provider", initialized);
    if (initialized != EkmResult::Success) return stepFailed;

    int status = 0;
    for (const StepCall& call : options.steps) {
        if (!runStep(state, call)) {
            status = stepFailed;
            break;
        }
    }
    printResult(state, "free-provider", module.exports().freeProvider());
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    HostOptions options;
    try {
        options = parseHostOptions(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::cerr << "ekm-host: " << error.what() << "\n" << hostUsage();
        return cannotRun;
    }
    if (options.help) {
        std::cout << hostUsage();
        return 0;
    }

    // Listening starts before the load, so the module's start-up events are seen.
    std::unique_ptr<EventPrinter> events;
    if (options.eventLevel != 0) events = std::make_unique<EventPrinter>(options.eventLevel, std::cout);

    const ProviderModule module(options.modulePath);
    if (!module.loaded()) {
        std::cout << "load " << options.modulePath << ": refused, error " << module.loadError() << "\n";
        return cannotRun;
    }
    if (!module.missingExport().empty()) {
        std::cout << "load " << options.modulePath << ": no export " << module.missingExport() << "\n";
        return cannotRun;
    }
    return runSteps(module, options);
}
