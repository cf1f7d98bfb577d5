#include "plugin/plugin_machine.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "dsp/block_kernels.h"

namespace morvane::plugin {

namespace {

std::int32_t callAt(std::uint32_t done, std::uint32_t frames)
{
    return static_cast<std::int32_t>(std::min(frames - done, kCallFrames));
}

}  // namespace

namespace {

// Four floats, as every CPU's vector unit takes them, and eight, as AVX2
// does; each with its unaligned form, which reads and writes a vector
// anywhere in a buffer of floats, and the masks of its copies.
template <std::size_t kWidth>
struct Step;

template <>
struct Step<4> {
    using Lanes = float __attribute__((vector_size(16)));
    using Unaligned = float __attribute__((vector_size(16), aligned(alignof(float)), may_alias));
    using Bits = std::int32_t __attribute__((vector_size(16)));
    // Frames of two planar vectors, interleaved: the first half, the second.
    static constexpr Bits kFirst = {0, 4, 1, 5}, kSecond = {2, 6, 3, 7};
    // The left and the right samples of two interleaved vectors.
    static constexpr Bits kLeft = {0, 2, 4, 6}, kRight = {1, 3, 5, 7};
};

template <>
struct Step<8> {
    using Lanes = float __attribute__((vector_size(32)));
    using Unaligned = float __attribute__((vector_size(32), aligned(alignof(float)), may_alias));
    using Bits = std::int32_t __attribute__((vector_size(32)));
    static constexpr Bits kFirst = {0, 8, 1, 9, 2, 10, 3, 11}, kSecond = {4, 12, 5, 13, 6, 14, 7, 15};
    static constexpr Bits kLeft = {0, 2, 4, 6, 8, 10, 12, 14}, kRight = {1, 3, 5, 7, 9, 11, 13, 15};
};

// What a copy that needs no peak takes its samples into.
struct NoPeak {
    template <class Lanes>
    void take(const Lanes&, const Lanes&)
    {}
    void take(float) {}
    float value() const { return 0.0f; }
};

// The peak of `frames` samples of a mono buffer, four a step on every CPU.
float peakOf(const float* x, std::size_t frames)
{
    using S = Step<4>;
    RunningPeak<S::Lanes> peak;
    std::size_t i = 0;
    for (; i + 8 <= frames; i += 8)
        peak.take(*reinterpret_cast<const S::Unaligned*>(x + i), *reinterpret_cast<const S::Unaligned*>(x + i + 4));
    for (; i < frames; ++i) peak.take(x[i]);
    return peak.value();
}

// What a copy with the peaks takes its samples into, and one without.
template <std::size_t kWidth, bool kPeaks>
using PeakOf = std::conditional_t<kPeaks, RunningPeak<typename Step<kWidth>::Lanes>, NoPeak>;

// `frames` frames of the planar `left` and `right` into the interleaved `x`,
// kWidth frames a step and what is left four a step, then one by one; the
// peak of the samples copied, where `kPeaks`. The scratch buffer is the
// plugin's own, so it aliases none of the host's buffers (which may alias
// each other). Always inlined, so that the AVX2 copies below build it for
// AVX2.
template <std::size_t kWidth, bool kPeaks>
[[gnu::always_inline]] inline float interleave(const float* left, const float* right, float* __restrict x,
                                               std::size_t frames)
{
    using S = Step<kWidth>;
    PeakOf<kWidth, kPeaks> peak;
    std::size_t i = 0;
    for (; i + kWidth <= frames; i += kWidth) {
        const typename S::Lanes l = *reinterpret_cast<const typename S::Unaligned*>(left + i),
                                r = *reinterpret_cast<const typename S::Unaligned*>(right + i);
        peak.take(l, r);
        *reinterpret_cast<typename S::Unaligned*>(x + 2 * i) = __builtin_shuffle(l, r, S::kFirst);
        *reinterpret_cast<typename S::Unaligned*>(x + 2 * i + kWidth) = __builtin_shuffle(l, r, S::kSecond);
    }
    if constexpr (kWidth > 4) {
        return std::max(peak.value(), interleave<4, kPeaks>(left + i, right + i, x + 2 * i, frames - i));
    } else {
        for (; i < frames; ++i) {
            x[2 * i] = left[i];
            x[2 * i + 1] = right[i];
            peak.take(left[i]);
            peak.take(right[i]);
        }
        return peak.value();
    }
}

// The way back, from `x` into the planar `left` and `right`. The host's two
// output buffers do not overlap (each may be its input), so the two stores
// of a step may go in either order.
template <std::size_t kWidth, bool kPeaks>
[[gnu::always_inline]] inline float deinterleave(const float* __restrict x, float* left, float* right,
                                                 std::size_t frames)
{
    using S = Step<kWidth>;
    PeakOf<kWidth, kPeaks> peak;
    std::size_t i = 0;
    for (; i + kWidth <= frames; i += kWidth) {
        const typename S::Lanes a = *reinterpret_cast<const typename S::Unaligned*>(x + 2 * i),
                                b = *reinterpret_cast<const typename S::Unaligned*>(x + 2 * i + kWidth);
        peak.take(a, b);
        *reinterpret_cast<typename S::Unaligned*>(left + i) = __builtin_shuffle(a, b, S::kLeft);
        *reinterpret_cast<typename S::Unaligned*>(right + i) = __builtin_shuffle(a, b, S::kRight);
    }
    if constexpr (kWidth > 4) {
        return std::max(peak.value(), deinterleave<4, kPeaks>(x + 2 * i, left + i, right + i, frames - i));
    } else {
        for (; i < frames; ++i) {
            left[i] = x[2 * i];
            right[i] = x[2 * i + 1];
            peak.take(x[2 * i]);
            peak.take(x[2 * i + 1]);
        }
        return peak.value();
    }
}

}  // namespace

// The stereo copies of one width, with and without the peaks.
struct PluginMachine::StereoCopies {
    using Interleave = float (*)(const float* left, const float* right, float* x, std::size_t frames);
    using Deinterleave = float (*)(const float* x, float* left, float* right, std::size_t frames);
    Interleave interleave, interleavePeak;
    Deinterleave deinterleave, deinterleavePeak;
};

namespace {

constexpr PluginMachine::StereoCopies kFourWide = {interleave<4, false>, interleave<4, true>, deinterleave<4, false>,
                                                   deinterleave<4, true>};

#if MORVANE_X86_KERNELS
// Eight frames a step where the machine's own kernels run AVX2: the copies
// with the display's peaks cost half as much as four frames a step.
template <bool kPeaks>
[[gnu::target("avx2")]] float interleaveAvx2(const float* left, const float* right, float* x, std::size_t frames)
{
    return interleave<8, kPeaks>(left, right, x, frames);
}

template <bool kPeaks>
[[gnu::target("avx2")]] float deinterleaveAvx2(const float* x, float* left, float* right, std::size_t frames)
{
    return deinterleave<8, kPeaks>(x, left, right, frames);
}

constexpr PluginMachine::StereoCopies kEightWide = {interleaveAvx2<false>, interleaveAvx2<true>,
                                                    deinterleaveAvx2<false>, deinterleaveAvx2<true>};
#endif

const PluginMachine::StereoCopies& widestCopies()
{
#if MORVANE_X86_KERNELS
    if (dsp::avx2Kernels()) return kEightWide;
#endif
    return kFourWide;
}

}  // namespace

PluginMachine::PluginMachine(int channels, std::int32_t sampleRate, DisplayRing* display)
    : channels_(channels), sampleRate_(sampleRate), machine_(sampleRate), copies_(widestCopies())
{
    meters_.reset(meterHoldFrames(sampleRate_));
    if (display) display_.emplace(*display).reset(sampleRate_);
}

void PluginMachine::activate()
{
    machine_.prepareRate();
    sent_.forget();
    meters_.reset(meterHoldFrames(sampleRate_));
    pendingGains_ = dsp::kUnityGain;
    pendingFrames_ = 0;
    if (display_) display_->reset(sampleRate_);
}

void PluginMachine::applyControls(const float* const (&controls)[params::kParameterCount])
{
    if (sent_.writeChanges(controls, machine_.parameterBlock())) machine_.applyParameters();
}

void PluginMachine::run(const float* const* in, float* const* out, std::uint32_t frames)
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

DisplayTap* PluginMachine::watchedDisplay()
{
    const bool watched = display_ && display_->watched();
    if (watched && !displayWatched_) display_->reset(sampleRate_);
    displayWatched_ = watched;
    return watched ? &*display_ : nullptr;
}

void PluginMachine::publishMeters()
{
    meters_.add(pendingGains_, pendingFrames_);
    pendingGains_ = dsp::kUnityGain;
    pendingFrames_ = 0;
}

dsp::GainRange PluginMachine::runMono(const float* in, float* out, std::uint32_t frames, DisplayTap* display)
{
    // The copy may overlap its source, so the input's peaks are read before it.
    if (display)
        display->takeInput(frames, latencyFrames(), [&](auto from, auto to) { return peakOf(in + from, to - from); });
    if (in != out) std::memmove(out, in, frames * sizeof(float));
    dsp::GainRange gains = dsp::kUnityGain;
    for (std::uint32_t done = 0; done < frames; done += kCallFrames) {
        machine_.processMono(out + done, callAt(done, frames));
        gains.include(machine_.appliedGains());
    }
    if (display) display->takeOutput(frames, gains, [&](auto from, auto to) { return peakOf(out + from, to - from); });
    return gains;
}

dsp::GainRange PluginMachine::runStereo(const float* const* in, float* const* out, std::uint32_t frames,
                                        DisplayTap* display)
{
    const float *inLeft = in[0], *inRight = in[1];
    float *outLeft = out[0], *outRight = out[1];
    float* x = interleaved_;
    if (display)
        display->takeInput(frames, latencyFrames(), [&](auto from, auto to) {
            return copies_.interleavePeak(inLeft + from, inRight + from, x + 2 * from, to - from);
        });
    else
        copies_.interleave(inLeft, inRight, x, frames);
    dsp::GainRange gains = dsp::kUnityGain;
    for (std::uint32_t done = 0; done < frames; done += kCallFrames) {
        machine_.processStereo(x + 2 * done, callAt(done, frames));
        gains.include(machine_.appliedGains());
    }
    if (display)
        display->takeOutput(frames, gains, [&](auto from, auto to) {
            return copies_.deinterleavePeak(x + 2 * from, outLeft + from, outRight + from, to - from);
        });
    else
        copies_.deinterleave(x, outLeft, outRight, frames);
    return gains;
}

}  // namespace morvane::plugin
