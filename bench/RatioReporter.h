// The console report of Google Benchmark, plus the ratio of the wall time of one benchmark to
// another's: what the module's exports cost next to a bare request of the same body. Where a
// benchmark ran several repetitions, their median is used.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Ratio {
        std::string label;        // e.g. "SqlCryptEncrypt"
        std::string measured;     // benchmark function names, e.g. "EncryptThroughExports"
        std::string yardstick;    // e.g. "EncryptBarePost"
    };

    explicit RatioReporter(std::vector<Ratio> ratios);

    void ReportRuns(const std::vector<Run>& reports) override;

    // One line per ratio whose two benchmarks both ran, e.g.
    // "ratio export / bare  SqlCryptEncrypt: 1.07 (412 us / 385 us)".
    void printRatios(std::ostream& out) const;

private:
    struct Timing {
        double seconds = 0;  // wall time per iteration
        bool isMedian = false;
    };

    bool timingOf(const std::string& name, Timing& timing) const;

    std::vector<Ratio> ratios;
    std::map<std::string, Timing> timings;
};
