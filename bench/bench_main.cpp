// Runs every benchmark, then prints a table of the nanoseconds per frame of
// each form and its speed-up over the plain form, as measured in this run
// (the medians, when the run repeats each benchmark).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

class SpeedUpReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool figure = run.run_type == Run::RT_Iteration ? runs.size() == 1 : run.aggregate_name == "median";
            if (!figure) continue;
            std::map<std::string, double>& row = rows_[run.run_name.str()];
            for (const auto& [name, counter] : run.counters) row[name] = counter.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %-10s %12s %12s %9s\n", "benchmark", "form", "ns/frame", "plain", "speed-up");
        for (const auto& [name, row] : rows_) {
            const auto plain = row.find("plain");
            if (plain == row.end()) continue;
            for (const auto& [form, ns] : row) {
                if (form == "plain" || form.rfind("x ", 0) == 0) continue;
                std::printf("%-34s %-10s %12.2f %12.2f %8.1fx\n", name.c_str(), form.c_str(), ns, plain->second,
                            row.at("x " + form));
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> rows_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    morvane::bench::registerBlockBenchmarks();
    morvane::bench::registerPrimitiveBenchmarks();
    SpeedUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
