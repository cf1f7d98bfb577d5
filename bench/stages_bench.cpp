// The stages beside the core, each against the core's 256-frame call with
// shaping on (Attack 110, Release 30) over drums, per frame: the core hearing
// a signal of its own ("core heard": the same frames from another buffer),
// the detector's filter with both sections on ("filter") and with its
// high-pass alone ("high-pass"), the filter and the core together
// ("filter + core"), the output ceiling at 0 dBFS over the shaped output,
// which it clips now and then ("ceiling"), and Mid/Side there and back
// ("mid/side"). Series Stereo/stages and Mono/stages (no Mid/Side in mono).
#include <algorithm>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "dsp/detector_filter.h"
#include "dsp/mid_side.h"
#include "dsp/output_ceiling.h"
#include "testing/test_signals.h"

namespace morvane::bench {

namespace {

constexpr int kRate = 44100;

// One form's state and its walk through the input, a call at a time.
struct Stage {
    const std::vector<float>& input;
    int width;
    std::vector<float> call;
    std::vector<float> heard;
    std::size_t at = 0;
    testing::PreparedCore prepared{testing::kShapingBytes};
    dsp::StereoDetectorFilter stereoFilter;
    dsp::DetectorFilter monoFilter;
    dsp::StereoDetectorFilter stereoHighPass;
    dsp::DetectorFilter monoHighPass;
    dsp::OutputCeiling ceiling;

    Stage(const std::vector<float>& input, int width)
        : input(input), width(width), call(std::size_t(kCallFrames) * width), heard(call.size())
    {
        stereoFilter.setHighPass(80, kRate);
        stereoFilter.setLowPass(5000, kRate);
        monoFilter.setHighPass(80, kRate);
        monoFilter.setLowPass(5000, kRate);
        stereoHighPass.setHighPass(80, kRate);
        monoHighPass.setHighPass(80, kRate);
        ceiling.setCeilingDb(0.0);
    }

    void prepare()
    {
        std::copy_n(input.begin() + at, call.size(), call.begin());
        std::copy(call.begin(), call.end(), heard.begin());
        at = at + 2 * call.size() > input.size() ? 0 : at + call.size();
    }

    void core()
    {
        width == 2 ? prepared.core.processStereo(call.data(), kCallFrames)
                   : prepared.core.processMono(call.data(), kCallFrames);
    }
    void coreHeard()
    {
        width == 2 ? prepared.core.processStereo(call.data(), heard.data(), kCallFrames)
                   : prepared.core.processMono(call.data(), heard.data(), kCallFrames);
    }
    void filter()
    {
        width == 2 ? stereoFilter.run(call.data(), heard.data(), kCallFrames)
                   : monoFilter.run(call.data(), heard.data(), kCallFrames);
        benchmark::DoNotOptimize(heard.data());
    }
    void highPass()
    {
        width == 2 ? stereoHighPass.run(call.data(), heard.data(), kCallFrames)
                   : monoHighPass.run(call.data(), heard.data(), kCallFrames);
        benchmark::DoNotOptimize(heard.data());
    }
    void filterThenCore()
    {
        filter();
        coreHeard();
    }
    void clip()
    {
        ceiling.run(call.data(), kCallFrames * width);
        benchmark::DoNotOptimize(call.data());
    }
    void midSide()
    {
        dsp::encodeMidSide(call.data(), call.data(), kCallFrames);
        dsp::decodeMidSide(call.data(), call.data(), kCallFrames);
        benchmark::DoNotOptimize(call.data());
    }
};

void timeStages(benchmark::State& state, bool stereo)
{
    const int width = stereo ? 2 : 1;
    const std::vector<float> left = testing::drumLike(4 * kRate);
    const std::vector<float> drums = stereo ? testing::interleave(left, testing::drumLike(4 * kRate, 8820, 3)) : left;
    // The ceiling's input: the shaped drums, lifted 6 dB, as an output that
    // overshoots full scale on its peaks.
    std::vector<float> shaped = drums;
    {
        testing::PreparedCore prepared(testing::kShapingBytes);
        const int frames = int(shaped.size()) / width;
        stereo ? prepared.core.processStereo(shaped.data(), frames) : prepared.core.processMono(shaped.data(), frames);
        for (float& v : shaped) v *= 2.0f;
    }
    std::vector<std::unique_ptr<Stage>> stages;
    std::vector<Form> forms;
    auto add = [&](const char* name, const std::vector<float>& input, void (Stage::*run)()) {
        stages.push_back(std::make_unique<Stage>(input, width));
        Stage* s = stages.back().get();
        forms.push_back({name, [s] { s->prepare(); }, [s, run] { (s->*run)(); }});
    };
    add("core", drums, &Stage::core);
    add("core heard", drums, &Stage::coreHeard);
    add("filter", drums, &Stage::filter);
    add("high-pass", drums, &Stage::highPass);
    add("filter + core", drums, &Stage::filterThenCore);
    add("ceiling", shaped, &Stage::clip);
    if (stereo) add("mid/side", drums, &Stage::midSide);
    timeForms(state, forms, kCallFrames, Against::cost);
}

}  // namespace

void registerStageBenchmarks()
{
    benchmark::RegisterBenchmark("Stereo/stages", [](benchmark::State& state) { timeStages(state, true); });
    benchmark::RegisterBenchmark("Mono/stages", [](benchmark::State& state) { timeStages(state, false); });
}

}  // namespace morvane::bench
