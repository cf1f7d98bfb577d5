// Signals and machine set-ups shared by the test suites.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "dsp/block_kernels.h"
#include "dsp/shaper_core.h"
#include "parameter_bytes.h"
#include "params/shaper_controls.h"

namespace morvane::testing {

// Deterministic white noise in [-amplitude, amplitude).
inline std::vector<float> noise(int n, float amplitude = 1.0f, std::uint32_t seed = 1)
{
    std::vector<float> x(n);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * float((seed >> 8) / double(1u << 23) - 1.0);
    }
    return x;
}

// Decaying tone bursts with a noisy click, a hit every `period` samples,
// alternately loud and quiet: something with clear attacks and tails.
inline std::vector<float> drumLike(int n, int period = 11025, std::uint32_t seed = 7)
{
    std::vector<float> x = noise(n, 1.0f, seed);
    for (int i = 0; i < n; ++i) {
        const int hit = i / period;
        const double t = double(i % period) / 44100.0;
        const double level = hit % 2 ? 0.2 : 0.8;
        x[i] = float(level * std::exp(-t / 0.06) * (std::sin(2 * std::numbers::pi * 110.0 * t) + 0.4 * x[i]));
    }
    return x;
}

// The machine's two layouts, for tables of cases.
struct Layout {
    bool stereo;
    const char* name;
};
inline constexpr Layout kLayouts[] = {{false, "mono"}, {true, "stereo"}};
inline const char* layoutName(bool stereo) { return kLayouts[stereo].name; }

// Interleaves two mono signals into stereo frames.
inline std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> x(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        x[2 * i] = left[i];
        x[2 * i + 1] = right[i];
    }
    return x;
}

// A shaping core with its rate prepared and the given bytes applied.
struct PreparedCore {
    dsp::ShaperCore core;
    params::ShaperControls controls;
    std::int32_t rate;

    explicit PreparedCore(const params::ParameterBytes& bytes = kDefaultBytes, std::int32_t sampleRate = 44100)
        : rate(sampleRate)
    {
        params::prepareRate(core, controls, rate);
        apply(bytes);
    }

    void apply(const params::ParameterBytes& bytes)
    {
        params::ParameterBlock block;
        std::copy(bytes.begin(), bytes.end(), block.bytes);
        params::applyParameters(core, controls, block, rate);
    }
};

// The kernel sets this CPU runs, by name, as dsp::kernelSets() lists them.
inline std::vector<std::pair<std::string, const dsp::BlockKernels*>> kernelSets()
{
    std::vector<std::pair<std::string, const dsp::BlockKernels*>> sets;
    for (const dsp::KernelSet& set : dsp::kernelSets()) sets.push_back({set.name, set.kernels});
    return sets;
}

// True when every memory the processing keeps between calls is the same.
inline bool sameMemories(const dsp::ShaperCore& a, const dsp::ShaperCore& b)
{
    bool same = true;
    auto sameBytes = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    dsp::forEachMemory(dsp::Overloaded{[&](const dsp::PhaseSplitter& x, const dsp::PhaseSplitter& y) {
                                           same = same && sameBytes(x, y);
                                       },
                                       [&](const auto& x, const auto& y) {
                                           if constexpr (requires { x.ring; })
                                               same = same && x.pos == y.pos && sameBytes(x.ring, y.ring);
                                           else
                                               same = same && x.state == y.state;
                                       }},
                       a, b);
    return same;
}

}  // namespace morvane::testing
