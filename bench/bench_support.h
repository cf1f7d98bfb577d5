// Shared by the benchmarks. Each benchmark times several forms of the same
// work (the plain form and the fast ones) in turn within every iteration, one
// host call each, so that a slow drift of the machine's speed affects all of
// them alike and the speed-up is a ratio measured in one run. It reports
// nanoseconds per frame for each form ("plain", "fast", ...) and, against the
// first form, either the speed-up of each other form ("x fast": the first
// form's time over its time) or its cost ("cost 8 frames": its time per frame
// over the first form's).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::bench {

// The length of the host's processing calls.
inline constexpr int kCallFrames = 256;

struct Form {
    std::string name;
    // Gets the next call's input ready (untimed).
    std::function<void()> prepare;
    // Processes it (timed).
    std::function<void()> run;
};

enum class Against { speedUp, cost };

// Every form processes framesPerRun frames each time it runs.
inline void timeForms(benchmark::State& state, std::vector<Form>& forms, int framesPerRun,
                      Against against = Against::speedUp)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> nanoseconds(forms.size(), 0.0);
    for (auto _ : state) {
        for (std::size_t f = 0; f < forms.size(); ++f) {
            forms[f].prepare();
            const Clock::time_point start = Clock::now();
            forms[f].run();
            benchmark::ClobberMemory();
            nanoseconds[f] += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
    }
    const double frames = double(state.iterations()) * framesPerRun;
    for (std::size_t f = 0; f < forms.size(); ++f) {
        state.counters[forms[f].name] = nanoseconds[f] / frames;
        if (f == 0) continue;
        if (against == Against::speedUp)
            state.counters["x " + forms[f].name] = nanoseconds[0] / nanoseconds[f];
        else
            state.counters["cost " + forms[f].name] = nanoseconds[f] / nanoseconds[0];
    }
}

void registerBlockBenchmarks();
void registerPrimitiveBenchmarks();
void registerStageBenchmarks();
void registerEngineBenchmarks();
void registerPluginBenchmarks();

}  // namespace morvane::bench
