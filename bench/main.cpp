// ekm-bench: the module's cost next to a bare request, against one ekm-keyserver on loopback that
// the program starts itself (see CostBenchmarks.h). Takes Google Benchmark's options.
//
// ekm-bench --soak runs the soak instead (see Soak.h) and exits non-zero when it fails;
// --soak=N makes it N round trips instead of 10000. ekm-bench --handoffs counts the handoffs to
// cpprestsdk's thread pool per encryption instead (see HandoffReport.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "BenchmarkRig.h"
#include "CostBenchmarks.h"
#include "HandoffReport.h"
#include "PoolHandoffCounter.h"
#include "RatioReporter.h"
#include "Soak.h"

namespace {

// Removes "--name" and "--name=value" from the arguments; true when one was there, with the value
// of the last one in value.
bool takeOption(int& argc, char** argv, const std::string& name, std::string& value)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == name) {
            found = true;
        } else if (argument.compare(0, name.size() + 1, name + "=") == 0) {
            found = true;
            value = argument.substr(name.size() + 1);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string roundTrips;
    const bool soak = takeOption(argc, argv, "--soak", roundTrips);
    std::string ignored;
    const bool handoffs = takeOption(argc, argv, "--handoffs", ignored);
    // Repetitions of different benchmarks run shuffled, so that a drift in the machine's load does
    // not fall on an export and spare its yardstick; an option given on the command line wins.
    std::vector<char*> arguments(argv, argv + argc);
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaving);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;
    try {
        // Before the rig: the counter has to be the library's scheduler from its first task on.
        if (handoffs) PoolHandoffCounter::installed();
        BenchmarkRig rig;
        if (handoffs) {
            reportHandoffs(rig, std::cout);
            return 0;
        }
        if (soak) {
            SoakSettings settings;
            if (!roundTrips.empty()) {
                settings.roundTrips = std::stoi(roundTrips);
                settings.earlyMark = std::min(settings.earlyMark, std::max(1, settings.roundTrips / 10));
            }
            return runSoak(rig, settings, std::cout);
        }

        registerCostBenchmarks(rig);
        RatioReporter reporter(costRatios(), throughputRatio());
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printRatios(std::cout);
        benchmark::Shutdown();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "ekm-bench: " << error.what() << std::endl;
        return 2;
    }
}
