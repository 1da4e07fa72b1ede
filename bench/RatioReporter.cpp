/*
 * Collects one wall time per benchmark function and thread count, and an items_per_second figure
 * where a run counts items, as the console report goes by, then prints ratios from them once all
 * runs are done. ReportRuns feeds record, which lets a median replace a plain run but not the
 * reverse. printRatios reads back through figureOf, so it only has figures after
 * RunSpecifiedBenchmarks has reported every run.
 */
#include "RatioReporter.h"

#include <iomanip>
#include <set>

RatioReporter::RatioReporter(std::vector<Ratio> ratios, Throughput throughput)
    : ratios(std::move(ratios)), throughput(std::move(throughput))
{
}

void RatioReporter::ReportRuns(const std::vector<Run>& reports)
{
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        if (run.error_occurred) continue;
        const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Mean, stddev and other aggregates are skipped; only the median aggregate and plain
        // repetitions are recorded.
        if (run.run_type == Run::RT_Aggregate && !isMedian) continue;
        const FigureKey key{run.run_name.function_name, run.threads};
        // Adjusted real time is per iteration in the run's time unit; dividing by the unit's
        // multiplier gives seconds, e.g. 412 in microseconds over 1e6 gives 0.000412 s.
        record(seconds, key, run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit), isMedian);
        const auto items = run.counters.find("items_per_second");
        if (items != run.counters.end()) record(itemsPerSecond, key, items->second, isMedian);
    }
}

void RatioReporter::record(std::map<FigureKey, Figure>& figures, const FigureKey& key, double value, bool isMedian)
{
    Figure& figure = figures[key];
    // Once a key holds a median, later plain repetitions cannot overwrite it; a plain value is
    // replaced by the next plain value or by a median.
    if (figure.isMedian && !isMedian) return;
    figure = Figure{value, isMedian};
}

bool RatioReporter::figureOf(const std::map<FigureKey, Figure>& figures, const FigureKey& key, double& value)
{
    const auto found = figures.find(key);
    // A zero or negative figure counts as missing, so the ratios below never divide by zero.
    if (found == figures.end() || found->second.value <= 0) return false;
    value = found->second.value;
    return true;
}

void RatioReporter::printRatios(std::ostream& out) const
{
    for (const Ratio& ratio : ratios) {
        double measured = 0;
        double yardstick = 0;
        // Cost ratios compare the single-thread runs only.
        if (!figureOf(seconds, {ratio.measured, 1}, measured) || !figureOf(seconds, {ratio.yardstick, 1}, yardstick)) {
            continue;
        }
        // Times go back to microseconds for the text; e.g. 0.000412 s over 0.000385 s prints 1.07
        // (412 us / 385 us).
        out << "ratio export / bare  " << ratio.label << ": " << std::fixed << std::setprecision(2)
            << measured / yardstick << " (" << std::setprecision(0) << measured * 1e6 << " us / "
            << yardstick * 1e6 << " us)\n";
    }
    printThroughputs(out);
}

void RatioReporter::printThroughputs(std::ostream& out) const
{
    // Thread counts come from the measured benchmark only; the set sorts them and drops the
    // repeats that repetitions leave.
    std::set<int64_t> threadCounts;
    for (const auto& entry : itemsPerSecond) {
        if (entry.first.first == throughput.measured) threadCounts.insert(entry.first.second);
    }
    for (const int64_t threads : threadCounts) {
        double measured = 0;
        double yardstick = 0;
        if (!figureOf(itemsPerSecond, {throughput.measured, threads}, measured) ||
            !figureOf(itemsPerSecond, {throughput.yardstick, threads}, yardstick)) {
            continue;
        }
        out << "throughput module / bare at " << threads << " threads: " << std::fixed << std::setprecision(2)
            << measured / yardstick << "\n";
    }
}
