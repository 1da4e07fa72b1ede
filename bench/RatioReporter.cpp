#include "RatioReporter.h"

#include <iomanip>
#include <utility>

RatioReporter::RatioReporter(std::vector<Ratio> ratios) : ratios(std::move(ratios)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& reports)
{
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        if (run.error_occurred) continue;
        const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !isMedian) continue;
        Timing& timing = timings[run.run_name.function_name];
        if (timing.isMedian && !isMedian) continue;
        timing = Timing{run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit), isMedian};
    }
}

bool RatioReporter::timingOf(const std::string& name, Timing& timing) const
{
    const auto found = timings.find(name);
    if (found == timings.end() || found->second.seconds <= 0) return false;
    timing = found->second;
    return true;
}

void RatioReporter::printRatios(std::ostream& out) const
{
    for (const Ratio& ratio : ratios) {
        Timing measured;
        Timing yardstick;
        if (!timingOf(ratio.measured, measured) || !timingOf(ratio.yardstick, yardstick)) continue;
        out << "ratio export / bare  " << ratio.label << ": " << std::fixed << std::setprecision(2)
            << measured.seconds / yardstick.seconds << " (" << std::setprecision(0) << measured.seconds * 1e6
            << " us / " << yardstick.seconds * 1e6 << " us)\n";
    }
}
