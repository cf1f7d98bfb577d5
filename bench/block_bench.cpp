// The processing calls as the host makes them, 256 frames each: at the
// default bytes and with shaping on (Attack 110, Release 30), on a drum-like
// signal and on digital silence that follows a loud passage, by the plain
// form, by the machine's ProcessMonoBlock and ProcessStereoBlock ("fast",
// with the widest kernels this CPU runs) and, where that is not SSE2, with
// the SSE2 kernels that the 32-bit library runs ("sse2").
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "dsp/block_kernels.h"
#include "host/in_process_host.h"
#include "oracle/plain_shaper.h"
#include "testing/test_signals.h"

namespace morvane::bench {

namespace {

constexpr int kRate = 44100;

struct Setting {
    const char* name;
    const params::ParameterBytes& bytes;
};

std::vector<float> drums(bool stereo, int frames)
{
    const std::vector<float> left = testing::drumLike(frames);
    return stereo ? testing::interleave(left, testing::drumLike(frames, 8820, 3)) : left;
}

enum class Way { plain, machine, sse2 };

// One form's core (the machine's, for the machine's form), fed call after
// call from the same input.
struct Caller {
    testing::PreparedCore prepared;
    host::InProcessHost machine{kRate};
    bool stereo;
    Way way;
    const std::vector<float>& input;
    std::vector<float> buffer;
    std::size_t at = 0;

    Caller(const Setting& setting, bool stereo, Way way, const std::vector<float>& input)
        : prepared(setting.bytes), stereo(stereo), way(way), input(input), buffer(kCallFrames * (stereo ? 2 : 1))
    {
        machine.start(setting.bytes);
    }

    void process(float* x, int frames)
    {
        dsp::ShaperCore& core = prepared.core;
        switch (way) {
        case Way::plain:
            stereo ? oracle::processStereo(core, x, frames) : oracle::processMono(core, x, frames);
            break;
        case Way::machine:
            machine.process(stereo ? 2 : 1, x, frames);
            break;
        case Way::sse2:
            stereo ? dsp::processStereoWith(core, dsp::kSse2Kernels, x, frames, dsp::kModeProcess)
                   : dsp::processMonoWith(core, dsp::kSse2Kernels, x, frames, dsp::kModeProcess);
            break;
        }
    }

    // Ten seconds after a loud passage: its tail has died away.
    void afterLoudPassage(const std::vector<float>& loud)
    {
        std::vector<float> x = loud;
        const int frames = int(x.size()) / (stereo ? 2 : 1);
        process(x.data(), frames);
        for (int second = 0; second < 10; ++second) {
            std::vector<float> quiet(kRate * (stereo ? 2 : 1), 0.0f);
            process(quiet.data(), kRate);
        }
    }

    void prepare()
    {
        std::memcpy(buffer.data(), input.data() + at, buffer.size() * sizeof(float));
        at = at + 2 * buffer.size() > input.size() ? 0 : at + buffer.size();
    }

    void run() { process(buffer.data(), kCallFrames); }
};

void processCalls(benchmark::State& state, bool stereo, const Setting& setting, bool silence)
{
    const std::vector<float> loud = drums(stereo, 4 * kRate);
    const std::vector<float> input = silence ? std::vector<float>(loud.size(), 0.0f) : loud;
    std::vector<std::unique_ptr<Caller>> callers;
    std::vector<Form> forms;
    std::vector<std::pair<Way, const char*>> ways = {{Way::plain, "plain"}, {Way::machine, "fast"}};
    if (&dsp::blockKernels() != &dsp::kSse2Kernels) ways.push_back({Way::sse2, "sse2"});
    for (const auto& [way, name] : ways) {
        callers.push_back(std::make_unique<Caller>(setting, stereo, way, input));
        Caller* caller = callers.back().get();
        if (silence) caller->afterLoudPassage(loud);
        forms.push_back({name, [caller] { caller->prepare(); }, [caller] { caller->run(); }});
    }
    timeForms(state, forms, kCallFrames);
}

}  // namespace

void registerBlockBenchmarks()
{
    static const Setting kSettings[] = {{"defaults", testing::kDefaultBytes}, {"shaping", testing::kShapingBytes}};
    for (bool stereo : {true, false})
        for (const Setting& setting : kSettings)
            for (bool silence : {false, true}) {
                const std::string name = std::string(stereo ? "Stereo/" : "Mono/") + setting.name +
                                         (silence ? "/silence" : "/drums");
                benchmark::RegisterBenchmark(name.c_str(), [=, &setting](benchmark::State& state) {
                    processCalls(state, stereo, setting, silence);
                });
            }
}

}  // namespace morvane::bench
