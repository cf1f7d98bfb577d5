// Each primitive alone over host calls of 256 frames in blocks of 32: the
// plain struct's own step or run against its vector form, SSE2 and (where the
// CPU has it) AVX2, on the signals the shaper feeds it from a drum-like input.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "dsp/block_kernels.h"
#include "dsp/kernel_lanes.h"
#include "oracle/plain_shaper.h"
#include "testing/test_signals.h"

namespace morvane::bench {

namespace {

using dsp::BlockKernels;
using dsp::kBlockSize;

constexpr int kRate = 44100;
constexpr int kSignalFrames = 4 * kRate / kBlockSize * kBlockSize;

// What each stage sees over four seconds of stereo drums with shaping on.
struct Signals {
    std::vector<float> frames =
        testing::interleave(testing::drumLike(kSignalFrames), testing::drumLike(kSignalFrames, 8820, 3));
    std::vector<float> magnitudes = std::vector<float>(2 * kSignalFrames);  // [L, R] per frame
    std::vector<float> envelopes = std::vector<float>(2 * kSignalFrames);   // linked [eA, eR] per frame
    std::vector<float> smoothed = std::vector<float>(4 * kSignalFrames);    // in smoother lane order per frame

    Signals()
    {
        testing::PreparedCore prepared(testing::kShapingBytes);
        dsp::ShaperCore& c = prepared.core;
        const dsp::CoreSmoothers smoothers = dsp::smootherLanesOf(c);
        for (int at = 0; at < kSignalFrames; at += kBlockSize) {
            float mL[kBlockSize];
            float mR[kBlockSize];
            oracle::splitStereo(c.splitterL, c.splitterR, frames.data() + 2 * at, kBlockSize, mL, mR);
            c.attackFollowerL.run(mL, kBlockSize);
            c.attackFollowerR.run(mR, kBlockSize);
            c.releaseFollowerL.run(mL, kBlockSize);
            c.releaseFollowerR.run(mR, kBlockSize);
            float eA[kBlockSize];
            float eR[kBlockSize];
            for (int i = 0; i < kBlockSize; ++i) {
                magnitudes[2 * (at + i)] = mL[i];
                magnitudes[2 * (at + i) + 1] = mR[i];
                eA[i] = envelopes[2 * (at + i)] = std::max(c.attackFollowerL.out[i], c.attackFollowerR.out[i]);
                eR[i] = envelopes[2 * (at + i) + 1] = std::max(c.releaseFollowerL.out[i], c.releaseFollowerR.out[i]);
            }
            for (dsp::EnvelopeSmoother* a : {&c.attackFast, &c.attackSlow}) a->run(eA, kBlockSize);
            for (dsp::EnvelopeSmoother* r : {&c.releaseFast, &c.releaseSlow}) r->run(eR, kBlockSize);
            for (int i = 0; i < kBlockSize; ++i) {
                float* out = smoothed.data() + 4 * (at + i);
                for (int lane = 0; lane < dsp::kSmootherLanes; ++lane) out[lane] = smoothers.lanes[lane]->out[i];
            }
        }
    }
};

const Signals& signals()
{
    static const Signals s;
    return s;
}

// One form of a primitive: body(at, n) runs one block of n frames from
// frame `at` of the signal; a call is kCallFrames frames, call after call.
struct Walker {
    std::function<void(int, int)> body;
    int at = 0;

    void prepare() { at = at + 2 * kCallFrames > kSignalFrames ? 0 : at + kCallFrames; }
    void run()
    {
        for (int block = 0; block < kCallFrames; block += kBlockSize) body(at + block, kBlockSize);
    }
};

using BodyMaker = std::function<std::function<void(int, int)>(const BlockKernels*)>;

// Times the plain form and each kernel set's form (or, for a primitive the
// kernels do not vary, one "fast" form); makeBody(k) gives the body for
// kernels k, or for the plain struct when k is null. Each body owns its state.
void timePrimitive(benchmark::State& state, const BodyMaker& makeBody, bool perKernelSet)
{
    std::vector<std::unique_ptr<Walker>> walkers;
    std::vector<Form> forms;
    auto add = [&](const std::string& name, const BlockKernels* k) {
        walkers.push_back(std::make_unique<Walker>(Walker{makeBody(k)}));
        Walker* w = walkers.back().get();
        forms.push_back({name, [w] { w->prepare(); }, [w] { w->run(); }});
    };
    add("plain", nullptr);
    if (perKernelSet)
        for (const auto& [name, k] : testing::kernelSets()) add(name, k);
    else
        add("fast", dsp::kernelSets().begin()->kernels);
    timeForms(state, forms, kCallFrames);
}

std::function<void(int, int)> splitter(const BlockKernels* k, bool stereo)
{
    struct State {
        dsp::PhaseSplitter left, right;
        std::vector<float> mono = std::vector<float>(kSignalFrames);
        double m[2 * kBlockSize];
        float plainMagnitudes[2 * kBlockSize], mR[kBlockSize];
    };
    auto st = std::make_shared<State>();
    const Signals& s = signals();
    for (int i = 0; i < kSignalFrames; ++i) st->mono[i] = s.frames[2 * i];
    return [k, stereo, st, &s](int at, int n) {
        if (stereo) {
            const float* x = s.frames.data() + 2 * at;
            if (k)
                k->splitStereo(st->left, st->right, x, n, st->m);
            else
                oracle::splitStereo(st->left, st->right, x, n, st->plainMagnitudes, st->mR);
        } else {
            const float* x = st->mono.data() + at;
            if (k)
                k->splitMono(st->left, x, n, st->m);
            else
                oracle::splitMono(st->left, x, n, st->plainMagnitudes);
        }
        benchmark::DoNotOptimize(st->m);
        benchmark::DoNotOptimize(st->plainMagnitudes);
    };
}

// Four followers or smoothers of a prepared core, lanes(core), over
// interleaved pairs from `source`, by the plain structs or by `kernel`.
template <class Lanes, class Primitive>
std::function<void(int, int)> four(const BlockKernels* k, const std::vector<float>& source,
                                   Lanes (*lanes)(dsp::CoreState&),
                                   void (*BlockKernels::*kernel)(Primitive* const (&)[4], const float*, int, float*))
{
    struct State {
        testing::PreparedCore prepared{testing::kShapingBytes};
        float out[4 * kBlockSize];
    };
    auto st = std::make_shared<State>();
    return [k, st, &source, lanes, kernel](int at, int n) {
        const Lanes primitives = lanes(st->prepared.core);
        const float* pairs = source.data() + 2 * at;
        if (k) {
            (k->*kernel)(primitives.lanes, pairs, n, st->out);
            benchmark::DoNotOptimize(st->out);
        } else {
            oracle::runFour(primitives.lanes, pairs, n);
            benchmark::DoNotOptimize(primitives.lanes[3]->out);
        }
    };
}

std::function<void(int, int)> followers(const BlockKernels* k)
{
    return four(k, signals().magnitudes, dsp::followerLanesOf, &BlockKernels::follow);
}

std::function<void(int, int)> smoothers(const BlockKernels* k)
{
    return four(k, signals().envelopes, dsp::smootherLanesOf, &BlockKernels::smooth);
}

// The gain law from the smoothed values: ratios, then the two powers.
std::function<void(int, int)> gains(const BlockKernels* k)
{
    struct State {
        double g[kBlockSize];
        float block[4 * kBlockSize];
    };
    auto st = std::make_shared<State>();
    const Signals& s = signals();
    const testing::PreparedCore shaping(testing::kShapingBytes);
    const double attack = shaping.core.attackAmount;
    const double release = shaping.core.releaseAmount;
    return [k, st, &s, attack, release](int at, int n) {
        const float* v = s.smoothed.data() + 4 * at;
        if (k) {
            std::memcpy(st->block, v, sizeof st->block);
            benchmark::DoNotOptimize(k->gains(st->block, n, attack, release, st->g));
        } else {
            for (int i = 0; i < n; ++i) {
                const float* o = v + 4 * i;
                st->g[i] = oracle::gain(oracle::ratioAtLeastOne(o[0] + dsp::kSilenceGuard, o[2] + dsp::kSilenceGuard),
                                        oracle::ratioAtLeastOne(o[1] + dsp::kSilenceGuard, o[3] + dsp::kSilenceGuard),
                                        attack, release);
            }
        }
        benchmark::DoNotOptimize(st->g);
    };
}

// The delay ring at the default delay: the plain per-frame loop against the
// ring's own block copies (the same for every kernel set).
template <int Channels>
std::function<void(int, int)> ring(const BlockKernels* k)
{
    auto line = std::make_shared<dsp::BasicDelayRing<Channels>>();
    line->setDelay(109);
    const Signals& s = signals();
    return [k, line, &s](int at, int n) {
        const float* x = s.frames.data() + Channels * at;
        benchmark::DoNotOptimize(k ? line->run(x, n) : oracle::runRing(*line, x, n));
    };
}

}  // namespace

void registerPrimitiveBenchmarks()
{
    const struct {
        const char* name;
        BodyMaker makeBody;
        bool perKernelSet;
    } primitives[] = {
        {"Splitter/stereo", [](const BlockKernels* k) { return splitter(k, true); }, true},
        {"Splitter/mono", [](const BlockKernels* k) { return splitter(k, false); }, true},
        {"Followers/four", followers, true},
        {"Smoothers/four", smoothers, true},
        {"Gain/shaping", gains, true},
        {"DelayRing/stereo", ring<2>, false},
        {"DelayRing/mono", ring<1>, false},
    };
    for (const auto& p : primitives)
        benchmark::RegisterBenchmark(
            p.name, [p](benchmark::State& state) { timePrimitive(state, p.makeBody, p.perKernelSet); });
}

}  // namespace morvane::bench
