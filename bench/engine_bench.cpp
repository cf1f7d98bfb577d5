// The engine's stages as the plugins run them, each against the core's
// 256-frame call with shaping on (Attack 110, Release 30) over drums, which
// is what the engine ran before the stages ("core"), call by call, per
// frame: the engine at the default stages ("default"), Unlinked, Mid/Side,
// the detector filter on (80 Hz and 5 kHz, Linked), its corners gliding
// (set to 100 Hz and 4 kHz and back, a call each: a step of the corners and
// their coefficients every 32 frames), the ceiling on at 0 dBFS, and
// everything on at once (Mid/Side, the filter, the ceiling, Mix 50 %).
// Series Stereo/engine and Mono/engine (no stereo modes in mono).
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bench_support.h"
#include "engine/gliding_engine.h"
#include "testing/test_signals.h"

namespace morvane::bench {

namespace {

constexpr int kRate = 44100;

struct Source {
    const std::vector<float>& input;
    int width;
    std::vector<float> call;
    std::size_t at = 0;

    void prepare()
    {
        std::copy_n(input.begin() + at, call.size(), call.begin());
        at = at + 2 * call.size() > input.size() ? 0 : at + call.size();
    }
};

struct CoreRun {
    Source source;
    testing::PreparedCore prepared{testing::kShapingBytes};
    void run()
    {
        float* x = source.call.data();
        source.width == 2 ? prepared.core.processStereo(x, kCallFrames) : prepared.core.processMono(x, kCallFrames);
    }
};

// The engine at its stages, or moving between them and others, a call each.
struct EngineRun {
    EngineRun(Source s, const engine::Stages& stages, std::optional<engine::Stages> others = {})
        : source(std::move(s)), engine(source.width), stages(stages), others(others)
    {
        engine.prepareRate(kRate);
        params::ParameterBlock all;
        std::copy(testing::kShapingBytes.begin(), testing::kShapingBytes.end(), all.bytes);
        engine.setTargets(all);
        engine.setStages(stages);
    }
    void run()
    {
        if (others) engine.setStages((flip = !flip) ? *others : stages);
        engine.process(source.call.data(), kCallFrames);
    }
    Source source;
    engine::GlidingEngine engine;
    engine::Stages stages;
    std::optional<engine::Stages> others;
    bool flip = false;
};

engine::Stages with(const std::function<void(engine::Stages&)>& set)
{
    engine::Stages s;
    set(s);
    return s;
}

void timeEngine(benchmark::State& state, bool stereo)
{
    const int width = stereo ? 2 : 1;
    const std::vector<float> left = testing::drumLike(4 * kRate);
    const std::vector<float> drums = stereo ? testing::interleave(left, testing::drumLike(4 * kRate, 8820, 3)) : left;
    const Source source{drums, width, std::vector<float>(std::size_t(kCallFrames) * width)};
    std::vector<Form> forms;
    auto core = std::make_unique<CoreRun>(CoreRun{source});
    forms.push_back({"core", [c = core.get()] { c->source.prepare(); }, [c = core.get()] { c->run(); }});
    std::vector<std::unique_ptr<EngineRun>> engines;
    auto add = [&](const char* name, const engine::Stages& stages, std::optional<engine::Stages> others = {}) {
        EngineRun* e = engines.emplace_back(std::make_unique<EngineRun>(source, stages, others)).get();
        forms.push_back({name, [e] { e->source.prepare(); }, [e] { e->run(); }});
    };
    add("default", {});
    if (stereo) {
        add("unlinked", with([](engine::Stages& s) { s.stereoMode = engine::StereoMode::kUnlinked; }));
        add("mid/side", with([](engine::Stages& s) { s.stereoMode = engine::StereoMode::kMidSide; }));
    }
    const engine::Stages filter =
        with([](engine::Stages& s) { s.detectorHighPassHz = 80, s.detectorLowPassHz = 5000; });
    add("filter", filter);
    add("corners gliding", filter,
        with([](engine::Stages& s) { s.detectorHighPassHz = 100, s.detectorLowPassHz = 4000; }));
    add("ceiling", with([](engine::Stages& s) { s.ceilingOn = true; }));
    add("everything", with([stereo](engine::Stages& s) {
            if (stereo) s.stereoMode = engine::StereoMode::kMidSide;
            s.detectorHighPassHz = 80, s.detectorLowPassHz = 5000, s.ceilingOn = true, s.mix = 0.5;
        }));
    timeForms(state, forms, kCallFrames, Against::cost);
}

}  // namespace

void registerEngineBenchmarks()
{
    benchmark::RegisterBenchmark("Stereo/engine", [](benchmark::State& state) { timeEngine(state, true); });
    benchmark::RegisterBenchmark("Mono/engine", [](benchmark::State& state) { timeEngine(state, false); });
}

}  // namespace morvane::bench
