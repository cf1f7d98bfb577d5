// The processing calls as the host makes them, 256 frames each: at the
// default bytes and with shaping on (Attack 110, Release 30), on a drum-like
// signal and on digital silence that follows a loud passage, by the machine's
// core ("fast") and by the plain form.
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "oracle/plain_shaper.h"
#include "tests/test_signals.h"

namespace morvane::bench {

namespace {

using testing::PreparedCore;

constexpr int kRate = 44100;

struct Setting {
    const char* name;
    const std::uint8_t (&bytes)[params::kParameterCount];
};

std::vector<float> drums(bool stereo, int frames)
{
    const std::vector<float> left = testing::drumLike(frames);
    return stereo ? testing::interleave(left, testing::drumLike(frames, 8820, 3)) : left;
}

void processCalls(benchmark::State& state, bool stereo, const Setting& setting, bool silence, bool plain)
{
    const int channels = stereo ? 2 : 1;
    PreparedCore prepared(setting.bytes);
    dsp::ShaperCore& core = prepared.core;
    auto process = [&](float* x, int frames) {
        if (plain)
            stereo ? oracle::processStereo(core, x, frames) : oracle::processMono(core, x, frames);
        else
            stereo ? core.ProcessStereoBlock(x, frames, 3) : core.ProcessMonoBlock(x, frames, 3);
    };
    std::vector<float> input = drums(stereo, 4 * kRate);
    if (silence) {
        // Ten seconds after a loud passage: its tail has died away.
        process(input.data(), 4 * kRate);
        input.assign(input.size(), 0.0f);
        for (int second = 0; second < 10; ++second) {
            std::vector<float> quiet = input;
            process(quiet.data(), kRate);
        }
    }
    std::vector<float> buffer(kCallFrames * channels);
    std::size_t at = 0;
    for (auto _ : state) {
        std::memcpy(buffer.data(), input.data() + at, buffer.size() * sizeof(float));
        at = at + 2 * buffer.size() > input.size() ? 0 : at + buffer.size();
        process(buffer.data(), kCallFrames);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    countFrames(state, kCallFrames);
}

}  // namespace

void registerBlockBenchmarks()
{
    static const Setting kSettings[] = {{"defaults", testing::kDefaultBytes}, {"shaping", testing::kShapingBytes}};
    for (bool stereo : {true, false})
        for (const Setting& setting : kSettings)
            for (bool silence : {false, true})
                for (bool plain : {true, false}) {
                    const std::string group = std::string(stereo ? "Stereo/" : "Mono/") + setting.name +
                                              (silence ? "/silence" : "/drums");
                    registerForm(group, plain ? "plain" : "fast", [=, &setting](benchmark::State& state) {
                        processCalls(state, stereo, setting, silence, plain);
                    });
                }
}

}  // namespace morvane::bench
