// Each primitive alone over host calls of 256 frames in blocks of 32: the
// plain struct's own step or run against its vector form, SSE2 and (where the
// CPU has it) AVX2, on the signals the shaper feeds it from a drum-like input.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "dsp/block_kernels.h"
#include "oracle/plain_shaper.h"
#include "tests/test_signals.h"

namespace morvane::bench {

namespace {

using dsp::BlockKernels;
using dsp::kBlockSize;

constexpr int kRate = 44100;
constexpr int kSignalFrames = 4 * kRate / kBlockSize * kBlockSize;

// What each stage sees over four seconds of stereo drums with shaping on.
struct Signals {
    std::vector<float> frames = testing::interleave(testing::drumLike(kSignalFrames),
                                                    testing::drumLike(kSignalFrames, 8820, 3));
    std::vector<float> magnitudes = std::vector<float>(2 * kSignalFrames);  // [L, R] per frame
    std::vector<float> envelopes = std::vector<float>(2 * kSignalFrames);   // linked [eA, eR] per frame
    std::vector<float> smoothed = std::vector<float>(4 * kSignalFrames);    // [aF, rS, aS, rF] per frame

    Signals()
    {
        testing::PreparedCore prepared(testing::kShapingBytes);
        dsp::ShaperCore& c = prepared.core;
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
                out[0] = c.attackFast.out[i];
                out[1] = c.releaseSlow.out[i];
                out[2] = c.attackSlow.out[i];
                out[3] = c.releaseFast.out[i];
            }
        }
    }
};

const Signals& signals()
{
    static const Signals s;
    return s;
}

// Runs body(offset in frames, block length) over one host call's blocks,
// walking through the signal call by call.
template <class Body>
void overCalls(benchmark::State& state, Body body)
{
    int at = 0;
    for (auto _ : state) {
        for (int block = 0; block < kCallFrames; block += kBlockSize) body(at + block, kBlockSize);
        at = at + 2 * kCallFrames > kSignalFrames ? 0 : at + kCallFrames;
        benchmark::ClobberMemory();
    }
    countFrames(state, kCallFrames);
}

struct Form {
    const char* name;
    const BlockKernels* kernels;  // null: the plain struct
};

std::vector<Form> forms()
{
    std::vector<Form> f = {{"plain", nullptr}, {"fast_sse2", &dsp::kSse2Kernels}};
    if (const BlockKernels* avx2 = dsp::avx2Kernels()) f.push_back({"fast_avx2", avx2});
    return f;
}

void splitter(benchmark::State& state, const BlockKernels* k, bool stereo)
{
    const Signals& s = signals();
    dsp::PhaseSplitter left;
    dsp::PhaseSplitter right;
    float m[2 * kBlockSize];
    float mR[kBlockSize];
    std::vector<float> mono(kSignalFrames);
    for (int i = 0; i < kSignalFrames; ++i) mono[i] = s.frames[2 * i];
    overCalls(state, [&](int at, int n) {
        if (stereo) {
            const float* x = s.frames.data() + 2 * at;
            k ? k->splitStereo(left, right, x, n, m) : oracle::splitStereo(left, right, x, n, m, mR);
        } else {
            const float* x = mono.data() + at;
            k ? k->splitMono(left, x, n, m) : oracle::splitMono(left, x, n, m);
        }
        benchmark::DoNotOptimize(m);
    });
}

void followers(benchmark::State& state, const BlockKernels* k)
{
    const Signals& s = signals();
    testing::PreparedCore prepared(testing::kShapingBytes);
    dsp::ShaperCore& c = prepared.core;
    dsp::PeakFollower* const f[4] = {&c.attackFollowerL, &c.attackFollowerR, &c.releaseFollowerL, &c.releaseFollowerR};
    float e[4 * kBlockSize];
    float mL[kBlockSize];
    float mR[kBlockSize];
    overCalls(state, [&](int at, int n) {
        const float* m = s.magnitudes.data() + 2 * at;
        if (k) {
            k->follow(f, m, n, e);
            benchmark::DoNotOptimize(e);
            return;
        }
        for (int i = 0; i < n; ++i) {
            mL[i] = m[2 * i];
            mR[i] = m[2 * i + 1];
        }
        for (int lane = 0; lane < 4; ++lane) f[lane]->run(lane % 2 ? mR : mL, n);
        benchmark::DoNotOptimize(f[3]->out);
    });
}

void smoothers(benchmark::State& state, const BlockKernels* k)
{
    const Signals& s = signals();
    testing::PreparedCore prepared(testing::kShapingBytes);
    dsp::ShaperCore& c = prepared.core;
    dsp::EnvelopeSmoother* const lanes[4] = {&c.attackFast, &c.releaseSlow, &c.attackSlow, &c.releaseFast};
    float out[4 * kBlockSize];
    float eA[kBlockSize];
    float eR[kBlockSize];
    overCalls(state, [&](int at, int n) {
        const float* e = s.envelopes.data() + 2 * at;
        if (k) {
            k->smooth(lanes, e, n, out);
            benchmark::DoNotOptimize(out);
            return;
        }
        for (int i = 0; i < n; ++i) {
            eA[i] = e[2 * i];
            eR[i] = e[2 * i + 1];
        }
        for (int lane = 0; lane < 4; ++lane) lanes[lane]->run(lane % 2 ? eR : eA, n);
        benchmark::DoNotOptimize(lanes[3]->out);
    });
}

void gains(benchmark::State& state, const BlockKernels* k)
{
    const Signals& s = signals();
    testing::PreparedCore prepared(testing::kShapingBytes);
    const double attack = prepared.core.attackAmount;
    const double release = prepared.core.releaseAmount;
    double g[kBlockSize];
    float block[4 * kBlockSize];
    constexpr float kGuard = 0.000001f;
    overCalls(state, [&](int at, int n) {
        const float* v = s.smoothed.data() + 4 * at;
        if (k) {
            std::memcpy(block, v, sizeof block);
            benchmark::DoNotOptimize(k->gains(block, n, attack, release, g));
        } else {
            for (int i = 0; i < n; ++i) {
                const float* o = v + 4 * i;
                g[i] = oracle::gain(oracle::ratioAtLeastOne(o[0] + kGuard, o[2] + kGuard),
                                    oracle::ratioAtLeastOne(o[1] + kGuard, o[3] + kGuard), attack, release);
            }
        }
        benchmark::DoNotOptimize(g);
    });
}

template <int Channels>
void ring(benchmark::State& state, bool plain)
{
    const Signals& s = signals();
    testing::PreparedCore prepared;
    dsp::DelayLine<Channels>& line = [&]() -> dsp::DelayLine<Channels>& {
        if constexpr (Channels == 1)
            return prepared.core.monoRing;
        else
            return prepared.core.stereoRing;
    }();
    overCalls(state, [&](int at, int n) {
        const float* x = s.frames.data() + Channels * at;
        benchmark::DoNotOptimize(plain ? oracle::runRing(line, x, n) : line.run(x, n));
    });
}

}  // namespace

void registerPrimitiveBenchmarks()
{
    for (const Form& form : forms()) {
        const BlockKernels* k = form.kernels;
        registerForm("Splitter/stereo", form.name, [k](benchmark::State& s) { splitter(s, k, true); });
        registerForm("Splitter/mono", form.name, [k](benchmark::State& s) { splitter(s, k, false); });
        registerForm("Followers/four", form.name, [k](benchmark::State& s) { followers(s, k); });
        registerForm("Smoothers/four", form.name, [k](benchmark::State& s) { smoothers(s, k); });
        registerForm("Gain/shaping", form.name, [k](benchmark::State& s) { gains(s, k); });
    }
    for (bool plain : {true, false}) {
        registerForm("DelayRing/stereo", plain ? "plain" : "fast", [plain](benchmark::State& s) { ring<2>(s, plain); });
        registerForm("DelayRing/mono", plain ? "plain" : "fast", [plain](benchmark::State& s) { ring<1>(s, plain); });
    }
}

}  // namespace morvane::bench
