// The console report of Google Benchmark, plus the ratio of the wall time of one benchmark to
// another's: what the module's exports cost next to a bare request of the same body; and the
// ratio of two thread-scaling benchmarks' throughputs at each thread count. Where a benchmark ran
// several repetitions, their median is used.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Ratio {
        std::string label;        // e.g. "SqlCryptEncrypt"
        std::string measured;     // benchmark function names, e.g. "EncryptThroughExports"
        std::string yardstick;    // e.g. "EncryptBarePost"
    };
    // Two benchmarks that count items processed and ran with the same thread counts.
    struct Throughput {
        std::string measured;     // e.g. "EncryptThroughput"
        std::string yardstick;    // e.g. "BareThroughput"
    };

    RatioReporter(std::vector<Ratio> ratios, Throughput throughput);

    void ReportRuns(const std::vector<Run>& reports) override;

    // One line per ratio whose two benchmarks both ran, e.g.
    // "ratio export / bare  SqlCryptEncrypt: 1.07 (412 us / 385 us)"; then one line per thread
    // count at which both throughput benchmarks ran, e.g.
    // "throughput module / bare at 4 threads: 0.93" (the figures themselves are in the table).
    void printRatios(std::ostream& out) const;

private:
    // A run's figure: its median when it has one, else its only value.
    struct Figure {
        double value = 0;
        bool isMedian = false;
    };
    using FigureKey = std::pair<std::string, int64_t>;  // function name, threads

    static void record(std::map<FigureKey, Figure>& figures, const FigureKey& key, double value, bool isMedian);
    static bool figureOf(const std::map<FigureKey, Figure>& figures, const FigureKey& key, double& value);
    void printThroughputs(std::ostream& out) const;

    std::vector<Ratio> ratios;
    Throughput throughput;
    std::map<FigureKey, Figure> seconds;         // wall time per iteration
    std::map<FigureKey, Figure> itemsPerSecond;  // of the benchmarks that count items
};
