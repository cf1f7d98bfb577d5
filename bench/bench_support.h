// Shared by the benchmarks: every benchmark is registered as a pair (or more)
// of forms of the same work, "<group>/plain" and "<group>/fast..." and reports
// its cost per frame, so that the summary can give each speed-up as a ratio
// measured in one run.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

namespace morvane::bench {

// The length of the host's processing calls.
inline constexpr int kCallFrames = 256;

// Reports the time per frame as the counter "ns/frame".
inline void countFrames(benchmark::State& state, int framesPerIteration)
{
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * framesPerIteration,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Body>
void registerForm(const std::string& group, const std::string& form, Body body)
{
    benchmark::RegisterBenchmark((group + "/" + form).c_str(), std::move(body));
}

void registerBlockBenchmarks();
void registerPrimitiveBenchmarks();

}  // namespace morvane::bench
