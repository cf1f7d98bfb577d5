// Runs every benchmark, then prints two tables of the nanoseconds per frame of
// each form as measured in this run (the medians, when the run repeats each
// benchmark): the speed-up of the fast forms over the plain form, and the
// cost per frame of short calls and many machines against 256-frame calls
// of one machine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

class SpeedUpReporter : public benchmark::ConsoleReporter {
    // ns per frame and ratios of one benchmark, by counter name.
    using Row = std::map<std::string, double>;

public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool figure = run.run_type == Run::RT_Iteration ? runs.size() == 1 : run.aggregate_name == "median";
            if (!figure) continue;
            Row& row = rows_[run.run_name.str()];
            for (const auto& [name, counter] : run.counters) row[name] = counter.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printTable("x ", "speed-up");
        printTable("cost ", "cost");
    }

private:
    // The rows whose forms are measured against their first form with
    // counters named prefix + form.
    void printTable(const std::string& prefix, const char* ratio) const
    {
        std::printf("\n%-40s %-12s %10s %-12s %10s %9s\n", "benchmark", "form", "ns/frame", "against", "ns/frame",
                    ratio);
        for (const auto& [name, row] : rows_) {
            const auto first = firstForm(row);
            if (first == row.end()) continue;
            for (const std::string& form : inTheirOrder(row)) {
                const auto measured = row.find(prefix + form);
                if (measured == row.end()) continue;
                std::printf("%-40s %-12s %10.2f %-12s %10.2f %8.2fx\n", name.c_str(), form.c_str(), row.at(form),
                            first->first.c_str(), first->second, measured->second);
            }
        }
    }

    // The counter names, those that begin with a count ("8 frames") by that
    // count, the others by name.
    static std::vector<std::string> inTheirOrder(const Row& row)
    {
        std::vector<std::string> names;
        for (const auto& entry : row) names.push_back(entry.first);
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return std::atoi(a.c_str()) < std::atoi(b.c_str());
        });
        return names;
    }

    // The form the others are measured against: the one without a ratio.
    static Row::const_iterator firstForm(const Row& row)
    {
        for (auto it = row.begin(); it != row.end(); ++it) {
            const std::string& form = it->first;
            const bool ratio = form.rfind("x ", 0) == 0 || form.rfind("cost ", 0) == 0;
            if (!ratio && !row.contains("x " + form) && !row.contains("cost " + form)) return it;
        }
        return row.end();
    }

    std::map<std::string, Row> rows_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    morvane::bench::registerBlockBenchmarks();
    morvane::bench::registerPrimitiveBenchmarks();
    morvane::bench::registerStageBenchmarks();
    morvane::bench::registerEngineBenchmarks();
#ifdef MORVANE_PLUGIN_BENCHMARKS
    morvane::bench::registerPluginBenchmarks();
#endif
    SpeedUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
