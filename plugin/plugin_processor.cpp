#include "plugin/plugin_processor.h"

#include <algorithm>
#include <cstring>

#include "dsp/block_kernels.h"
#include "plugin/stage_controls.h"

namespace morvane::plugin {

namespace {

std::int32_t callAt(std::uint32_t done, std::uint32_t frames)
{
    return static_cast<std::int32_t>(std::min(frames - done, kCallFrames));
}

// Four floats, as every CPU's vector unit takes them, and eight, as AVX2
// does; each with the frames of its lanes.
template <std::size_t kWidth>
struct Step;

template <>
struct Step<4> {
    using Lanes = float __attribute__((vector_size(16)));
    using Bits = std::int32_t __attribute__((vector_size(16)));
    // The frame of each lane of a planar vector, of the one after it, and of
    // the first and the second of two interleaved vectors.
    static constexpr Bits kFrames = {0, 1, 2, 3}, kNextFrames = {4, 5, 6, 7};
    static constexpr Bits kFirstPairs = {0, 0, 1, 1}, kSecondPairs = {2, 2, 3, 3};
};

template <>
struct Step<8> {
    using Lanes = float __attribute__((vector_size(32)));
    using Bits = std::int32_t __attribute__((vector_size(32)));
    static constexpr Bits kFrames = {0, 1, 2, 3, 4, 5, 6, 7};
    static constexpr Bits kFirstPairs = {0, 0, 1, 1, 2, 2, 3, 3}, kSecondPairs = {4, 4, 5, 5, 6, 6, 7, 7};
};

// What a copy that needs no peaks takes its samples into.
struct NoPeaks {
    template <class Lanes, class Bits>
    void take(std::size_t, std::size_t, const Lanes&, const Bits&, const Lanes&, const Bits&)
    {}
    void take(std::size_t, float) {}
};

template <std::size_t kWidth>
using PeaksOf = StretchPeaks<typename Step<kWidth>::Lanes>;

// A vector from the floats at `p`, and into them, wherever they lie: by
// memcpy, which both compilers make one unaligned move (a reference to an
// under-aligned vector type is taken for an aligned one by clang).
template <class Lanes>
[[gnu::always_inline]] inline void load(const float* p, Lanes& v)
{
    __builtin_memcpy(&v, p, sizeof v);
}

template <class Lanes>
[[gnu::always_inline]] inline void store(float* p, const Lanes& v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// The stretches' peaks of `frames` samples of a mono buffer, four a step on
// every CPU (a mono call is half a stereo one).
void monoPeaks(const float* x, std::size_t frames, Cuts cuts, float* peaks)
{
    using S = Step<4>;
    PeaksOf<4> p(cuts, peaks);
    std::size_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        S::Lanes a, b;
        load(x + i, a);
        load(x + i + 4, b);
        p.take(i, 8, a, S::kFrames, b, S::kNextFrames);
    }
    for (; i < frames; ++i) p.take(i, x[i]);
    p.finish();
}

// `frames` frames of the planar `left` and `right` into the interleaved `x`,
// kWidth frames a step, every sample also into `peaks` as frame `from` on
// of its piece. The scratch buffer is the plugin's own, so it aliases none of
// the host's buffers (which may alias each other). Always inlined, so that
// the AVX2 copies below build it for AVX2.
template <std::size_t kWidth, class Peaks>
[[gnu::always_inline]] inline void interleave(const float* left, const float* right, float* __restrict x,
                                              std::size_t frames, std::size_t from, Peaks& peaks)
{
    using S = Step<kWidth>;
    std::size_t i = 0;
    for (; i + kWidth <= frames; i += kWidth) {
        typename S::Lanes l, r;
        load(left + i, l);
        load(right + i, r);
        peaks.take(from + i, kWidth, l, S::kFrames, r, S::kFrames);
        // The frames of the two vectors interleaved: the first half, the second.
        if constexpr (kWidth == 4) {
            store(x + 2 * i, __builtin_shufflevector(l, r, 0, 4, 1, 5));
            store(x + 2 * i + kWidth, __builtin_shufflevector(l, r, 2, 6, 3, 7));
        } else {
            store(x + 2 * i, __builtin_shufflevector(l, r, 0, 8, 1, 9, 2, 10, 3, 11));
            store(x + 2 * i + kWidth, __builtin_shufflevector(l, r, 4, 12, 5, 13, 6, 14, 7, 15));
        }
    }
    for (; i < frames; ++i) {
        x[2 * i] = left[i];
        x[2 * i + 1] = right[i];
        peaks.take(from + i, left[i]);
        peaks.take(from + i, right[i]);
    }
}

// The way back, from `x` into the planar `left` and `right`. The host's two
// output buffers do not overlap (each may be its input), so the two stores
// of a step may go in either order.
template <std::size_t kWidth, class Peaks>
[[gnu::always_inline]] inline void deinterleave(const float* __restrict x, float* left, float* right,
                                                std::size_t frames, std::size_t from, Peaks& peaks)
{
    using S = Step<kWidth>;
    std::size_t i = 0;
    for (; i + kWidth <= frames; i += kWidth) {
        typename S::Lanes a, b;
        load(x + 2 * i, a);
        load(x + 2 * i + kWidth, b);
        peaks.take(from + i, kWidth, a, S::kFirstPairs, b, S::kSecondPairs);
        // The left and the right samples of the two vectors.
        if constexpr (kWidth == 4) {
            store(left + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
            store(right + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
        } else {
            store(left + i, __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14));
            store(right + i, __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15));
        }
    }
    for (; i < frames; ++i) {
        left[i] = x[2 * i];
        right[i] = x[2 * i + 1];
        peaks.take(from + i, x[2 * i]);
        peaks.take(from + i, x[2 * i + 1]);
    }
}

// A piece through the engine a call at a time, each call's frames
// interleaved into `x` and back, the peaks taken on the way across the
// piece, and its calls' lights where there is a display for them; the gains
// its calls applied.
template <std::size_t kWidth, class Peaks>
[[gnu::always_inline]] inline dsp::GainRange stereoCalls(engine::GlidingEngine& engine, const float* const* in,
                                                         float* const* out, float* x, std::uint32_t frames,
                                                         Peaks& inputPeaks, Peaks& outputPeaks, OutputLights* lights)
{
    dsp::GainRange gains = dsp::kUnityGain;
    for (std::uint32_t done = 0; done < frames; done += kCallFrames) {
        const std::int32_t n = callAt(done, frames);
        interleave<kWidth>(in[0] + done, in[1] + done, x, std::size_t(n), done, inputPeaks);
        engine.process(x, n);
        gains.include(engine.appliedGains());
        if (lights) lights->include({engine.ceilingActed(), engine.overFullScale()});
        deinterleave<kWidth>(x, out[0] + done, out[1] + done, std::size_t(n), done, outputPeaks);
    }
    return gains;
}

template <std::size_t kWidth>
[[gnu::always_inline]] inline dsp::GainRange stereoPiece(engine::GlidingEngine& engine, const float* const* in,
                                                         float* const* out, float* x, std::uint32_t frames)
{
    NoPeaks none;
    return stereoCalls<kWidth>(engine, in, out, x, frames, none, none, nullptr);
}

// The output's cuts are read before any of the piece's points are taken,
// as the input's: the tap's points follow whole pieces.
template <std::size_t kWidth>
[[gnu::always_inline]] inline dsp::GainRange shownStereoPiece(engine::GlidingEngine& engine, const float* const* in,
                                                              float* const* out, float* x, std::uint32_t frames,
                                                              DisplayTap& display)
{
    PeaksOf<kWidth> inputPeaks(display.inputCuts(engine.latencyFrames()), display.inputStretchPeaks());
    PeaksOf<kWidth> outputPeaks(display.outputCuts(), display.outputStretchPeaks());
    OutputLights lights = kNoLights;
    const dsp::GainRange gains = stereoCalls<kWidth>(engine, in, out, x, frames, inputPeaks, outputPeaks, &lights);
    inputPeaks.finish();
    outputPeaks.finish();
    display.takeInput(frames);
    display.takeOutput(frames, gains, lights);
    return gains;
}

}  // namespace

// A stereo piece of one vector width, with and without the display's peaks.
struct PluginProcessor::StereoCopies {
    dsp::GainRange (*piece)(engine::GlidingEngine& engine, const float* const* in, float* const* out, float* x,
                            std::uint32_t frames);
    dsp::GainRange (*shownPiece)(engine::GlidingEngine& engine, const float* const* in, float* const* out, float* x,
                                 std::uint32_t frames, DisplayTap& display);
};

namespace {

constexpr PluginProcessor::StereoCopies kFourWide = {stereoPiece<4>, shownStereoPiece<4>};

#if MORVANE_X86_KERNELS
// Eight frames a step where the core's kernels run AVX2: the copies
// with the display's peaks cost about half as much as four frames a step.
[[gnu::target("avx2")]] dsp::GainRange stereoPieceAvx2(engine::GlidingEngine& engine, const float* const* in,
                                                       float* const* out, float* x, std::uint32_t frames)
{
    return stereoPiece<8>(engine, in, out, x, frames);
}

[[gnu::target("avx2")]] dsp::GainRange shownStereoPieceAvx2(engine::GlidingEngine& engine, const float* const* in,
                                                            float* const* out, float* x, std::uint32_t frames,
                                                            DisplayTap& display)
{
    return shownStereoPiece<8>(engine, in, out, x, frames, display);
}

constexpr PluginProcessor::StereoCopies kEightWide = {stereoPieceAvx2, shownStereoPieceAvx2};
#endif

const PluginProcessor::StereoCopies& widestCopies()
{
#if MORVANE_X86_KERNELS
    if (dsp::avx2Kernels()) return kEightWide;
#endif
    return kFourWide;
}

}  // namespace

PluginProcessor::PluginProcessor(int channels, std::int32_t sampleRate, DisplayRing* display)
    : channels_(channels), sampleRate_(sampleRate), engine_(channels), copies_(widestCopies())
{
    meters_.reset(meterHoldFrames(sampleRate_));
    if (display) display_.emplace(*display).reset(sampleRate_);
}

void PluginProcessor::activate()
{
    engine_.prepareRate(sampleRate_);
    sent_.forget();
    meters_.reset(meterHoldFrames(sampleRate_));
    pendingGains_ = dsp::kUnityGain;
    pendingFrames_ = 0;
    if (display_) display_->reset(sampleRate_);
}

void PluginProcessor::applyControls(const float* const (&controls)[kPluginParameterCount])
{
    if (sent_.unchanged(controls)) return;
    if (sent_.writeChanges(controls, changed_)) engine_.setTargets(changed_);
    engine_.setMasterGainValue(controlValue(controls[params::kMasterGain], params::parameter(params::kMasterGain)));
    engine_.setStages(stagesOf(controls));
}

void PluginProcessor::run(const float* const* in, float* const* out, std::uint32_t frames)
{
    DisplayTap* display = watchedDisplay();
    for (std::uint32_t done = 0; done < frames; done += kPieceFrames) {
        const std::uint32_t n = std::min(frames - done, kPieceFrames);
        const float* pieceIn[2] = {in[0] + done, in[channels_ - 1] + done};
        float* pieceOut[2] = {out[0] + done, out[channels_ - 1] + done};
        pendingGains_.include(channels_ == 1 ? runMono(pieceIn[0], pieceOut[0], n, display)
                                             : runStereo(pieceIn, pieceOut, n, display));
    }
    pendingFrames_ += frames;
}

DisplayTap* PluginProcessor::watchedDisplay()
{
    const bool watched = display_ && display_->watched();
    if (watched && !displayWatched_) display_->reset(sampleRate_);
    displayWatched_ = watched;
    // Only an editor shows the look's finding, and it costs every sample.
    engine_.lookForOverFullScale(watched);
    return watched ? &*display_ : nullptr;
}

void PluginProcessor::publishMeters()
{
    meters_.add(pendingGains_, pendingFrames_);
    pendingGains_ = dsp::kUnityGain;
    pendingFrames_ = 0;
}

dsp::GainRange PluginProcessor::runMono(const float* in, float* out, std::uint32_t frames, DisplayTap* display)
{
    // The copy may overlap its source, so the input's peaks are read before it.
    if (display) {
        monoPeaks(in, frames, display->inputCuts(latencyFrames()), display->inputStretchPeaks());
        display->takeInput(frames);
    }
    if (in != out) std::memmove(out, in, frames * sizeof(float));
    dsp::GainRange gains = dsp::kUnityGain;
    OutputLights lights = kNoLights;
    for (std::uint32_t done = 0; done < frames; done += kCallFrames) {
        engine_.process(out + done, callAt(done, frames));
        gains.include(engine_.appliedGains());
        if (display) lights.include({engine_.ceilingActed(), engine_.overFullScale()});
    }
    if (display) {
        monoPeaks(out, frames, display->outputCuts(), display->outputStretchPeaks());
        display->takeOutput(frames, gains, lights);
    }
    return gains;
}

dsp::GainRange PluginProcessor::runStereo(const float* const* in, float* const* out, std::uint32_t frames,
                                          DisplayTap* display)
{
    return display ? copies_.shownPiece(engine_, in, out, interleaved_, frames, *display)
                   : copies_.piece(engine_, in, out, interleaved_, frames);
}

}  // namespace morvane::plugin
