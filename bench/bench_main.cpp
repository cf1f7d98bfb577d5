// Runs every benchmark, then prints each fast form's cost per frame against
// the plain form of the same group, measured in this run (the medians, when
// the run repeats each benchmark).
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
        // One figure per benchmark: the median where runs are repeated.
        for (const Run& run : runs) {
            const auto counter = run.counters.find("ns/frame");
            const bool figure = run.run_type == Run::RT_Iteration ? runs.size() == 1 : run.aggregate_name == "median";
            if (figure && counter != run.counters.end())
                nsPerFrame_[run.run_name.str()] = counter->second.value * 1e9;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %-10s %10s %10s %9s\n", "ns per frame", "form", "this form", "plain", "speed-up");
        for (const auto& [name, ns] : nsPerFrame_) {
            const std::size_t cut = name.rfind('/');
            const std::string group = name.substr(0, cut);
            const std::string form = name.substr(cut + 1);
            const auto plain = nsPerFrame_.find(group + "/plain");
            if (form == "plain" || plain == nsPerFrame_.end()) continue;
            std::printf("%-40s %-10s %10.2f %10.2f %8.1fx\n", group.c_str(), form.c_str(), ns, plain->second,
                        plain->second / ns);
        }
    }

private:
    std::map<std::string, double> nsPerFrame_;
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
