// What the editor draws, handed over from the audio thread: one display point
// per kPointSeconds of audio, as the host hears it. A point holds the input's
// peak, the output's peak (each over every channel, linear), the lowest
// and highest gain the engine applied to its output frames, and the editor's
// two lights: whether the output ceiling changed any of them, and whether any
// lay beyond full scale.
//
// The host lines the output up with the input by the latency L, so point k
// covers the input frames [kP, (k+1)P) and the output frames [L + kP,
// L + (k+1)P) of P frames each: the first L output frames after activation are
// left out, and each input point waits in a ring for its output. Where L
// changes (a Delay change), the points start afresh from there, as at
// activation. The gains and lights of each processing call go to every point
// the call reaches into, as the render tool's trace counts the gains.
//
// The audio thread is the ring's only producer and the editor its only
// consumer; neither ever waits for the other. The audio thread collects
// points only while an editor watches the ring, so a plugin whose editor is
// closed pays nothing for the display; a point that finds the ring full is
// dropped, so a slow editor costs the audio thread nothing but the dropped
// point. Nothing here allocates after construction.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/delay_ring.h"
#include "dsp/shaper_core.h"

namespace morvane::plugin {

inline constexpr double kPointSeconds = 0.005;
// Below 1.6 kHz a point holds more than kPointSeconds: the points that wait
// for the longest latency's output, and those of a call, then fit in a few
// kilobytes of the instance.
inline constexpr std::int64_t kMinPointFrames = 8;

// The point frames for a rate: kPointSeconds, at least kMinPointFrames.
inline std::int64_t pointFramesAt(std::int32_t sampleRate)
{
    return std::max<std::int64_t>(kMinPointFrames, std::llround(sampleRate * kPointSeconds));
}

// What the engine's output showed beside its peaks and gains.
struct OutputLights {
    bool ceilingActed;   // the ceiling changed a sample
    bool overFullScale;  // a sample lay beyond full scale

    void include(const OutputLights& other)
    {
        ceilingActed = ceilingActed || other.ceilingActed;
        overFullScale = overFullScale || other.overFullScale;
    }
};

inline constexpr OutputLights kNoLights = {false, false};

struct DisplayPoint {
    float inputPeak;
    float outputPeak;
    dsp::GainRange gains;
    OutputLights lights;
};

// A single-producer, single-consumer ring of `Capacity` items (a power of
// two). Each side owns one index and only reads the other's; the release
// store of an index publishes the items before it.
template <class T, std::size_t Capacity>
class SpscRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0);

public:
    // Producer: false, and nothing stored, where the ring is full.
    bool push(const T& item)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        items_[tail & (Capacity - 1)] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer: moves up to `count` items into `out`; how many it moved.
    std::size_t pop(T* out, std::size_t count)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t n = std::min(count, tail_.load(std::memory_order_acquire) - head);
        for (std::size_t i = 0; i < n; ++i) out[i] = items_[(head + i) & (Capacity - 1)];
        head_.store(head + n, std::memory_order_release);
        return n;
    }

private:
    alignas(64) std::atomic<std::size_t> head_{0};  // the consumer's
    alignas(64) std::atomic<std::size_t> tail_{0};  // the producer's
    alignas(64) T items_[Capacity];
};

static_assert(std::atomic<std::size_t>::is_always_lock_free);

// 1.28 seconds of 5 ms points, some 77 times what the editor drains 60 times
// a second, and whether an editor is watching it.
struct DisplayRing : SpscRing<DisplayPoint, 256> {
    std::atomic<bool> watched{false};
};

// Where the points of a processing call end: at frame `first` of the call
// and every `every` frames after it.
struct Cuts {
    std::uint32_t first;
    std::uint32_t every;
};

// The peaks of a call's stretches: the largest magnitude of the samples of
// each stretch of frames between two cuts, NaN left out (0 for none). The
// processing layer feeds it from the copies it makes of the audio anyway, a
// vector at a time (`Lanes`, the compiler's vector type of four or eight
// floats), and it writes one peak for each cut below the call's frames and
// one for the frames after the last. A call whose points end nowhere in a
// step costs two maxima a step; only a cut splits a step's lanes, by mask,
// so the work does not depend on where the points end.
template <class Lanes>
class StretchPeaks {
public:
    // The integer vector of the same lanes (what comparing two gives).
    using Bits = decltype(Lanes{} < Lanes{});

    StretchPeaks(Cuts cuts, float* peaks) : cut_(cuts.first), every_(cuts.every), peaks_(peaks) {}

    // Two vectors of the samples of frames [at, at + span): lane j of `a` is
    // of frame at + aFrames[j], of `b` of frame at + bFrames[j].
    void take(std::size_t at, std::size_t span, const Lanes& a, const Bits& aFrames, const Lanes& b,
              const Bits& bFrames)
    {
        // The magnitudes: each lane without its sign bit.
        Bits x = reinterpret_cast<Bits>(a) & 0x7fffffff, y = reinterpret_cast<Bits>(b) & 0x7fffffff;
        for (; cut_ < at + span; cut_ += every_) {
            const auto within = static_cast<std::int32_t>(cut_ - at);
            const Bits xBefore = aFrames < within, yBefore = bFrames < within;
            include(x & xBefore, y & yBefore);
            endStretch();
            x &= ~xBefore;
            y &= ~yBefore;
        }
        include(x, y);
    }

    // One sample of frame `frame`, after every sample of the frames before it.
    void take(std::size_t frame, float sample)
    {
        for (; cut_ <= frame; cut_ += every_) endStretch();
        single_ = std::fabs(sample) > single_ ? std::fabs(sample) : single_;
    }

    // The call's frames are all taken: the peak of the last stretch.
    void finish() { endStretch(); }

private:
    static constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(float);
    static_assert(kLanes == 4 || kLanes == 8);

    void include(const Bits& x, const Bits& y)
    {
        const Lanes a = reinterpret_cast<Lanes>(x), b = reinterpret_cast<Lanes>(y);
        // A NaN compares false, so it leaves the maxima as they were.
        even_ = a > even_ ? a : even_;
        odd_ = b > odd_ ? b : odd_;
    }

    void endStretch()
    {
        // The upper lanes folded onto the lower until one is left.
        Lanes m = even_ > odd_ ? even_ : odd_, upper;
        if constexpr (kLanes == 8) {
            upper = __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 0, 0, 0);
            m = upper > m ? upper : m;
            upper = __builtin_shufflevector(m, m, 2, 3, 0, 0, 0, 0, 0, 0);
            m = upper > m ? upper : m;
            upper = __builtin_shufflevector(m, m, 1, 0, 0, 0, 0, 0, 0, 0);
        } else {
            upper = __builtin_shufflevector(m, m, 2, 3, 0, 0);
            m = upper > m ? upper : m;
            upper = __builtin_shufflevector(m, m, 1, 0, 0, 0);
        }
        m = upper > m ? upper : m;
        *peaks_++ = std::max(single_, m[0]);
        even_ = odd_ = Lanes{};
        single_ = 0.0f;
    }

    std::size_t cut_;
    std::uint32_t every_;
    float* peaks_;
    Lanes even_ = {}, odd_ = {};
    float single_ = 0.0f;
};

// The audio thread's side: collects points around the processing calls and
// pushes each one whole. It reads no audio itself: the processing layer
// copies each call's audio with a StretchPeaks for the cuts the tap names,
// into inputStretchPeaks() and outputStretchPeaks(), so that the peaks come
// from the copies that layer makes anyway.
class DisplayTap {
public:
    // The calls the tap takes: a longer host call goes through in pieces of
    // this size, each a call of its own to the display.
    static constexpr std::uint32_t kMaxCallFrames = 2048;

    explicit DisplayTap(DisplayRing& ring) : ring_(ring) {}

    // Whether an editor watches the ring now. The points themselves are
    // published by the ring's own indices.
    bool watched() const { return ring_.watched.load(std::memory_order_relaxed); }

    // Starts afresh at `sampleRate` (activation): as many output frames as
    // the first processing call's latency are left out.
    void reset(std::int32_t sampleRate)
    {
        pointFrames_ = static_cast<std::uint32_t>(pointFramesAt(sampleRate));
        latency_ = -1;
    }

    // Where the copies of a call (of at most kMaxCallFrames frames) write the
    // peaks of its input's and its output's stretches.
    float* inputStretchPeaks() { return stretchPeaks_[0]; }
    float* outputStretchPeaks() { return stretchPeaks_[1]; }

    // Where the input points of the next call end, before it is processed
    // with `latency` frames of latency.
    Cuts inputCuts(std::int32_t latency)
    {
        if (latency != latency_) realign(latency);
        return {pointFrames_ - input_.filled, pointFrames_};
    }

    // The call's `frames` input frames, their stretches' peaks in
    // inputStretchPeaks().
    void takeInput(std::uint32_t frames)
    {
        const float* peak = inputStretchPeaks();
        stretches(input_, 0, frames, [&](bool complete) {
            input_.peak = std::max(input_.peak, *peak++);
            if (!complete) return;
            inputPeaks_[inputPoints_++ & (kInputPoints - 1)] = input_.peak;
            input_.peak = 0.0f;
        });
    }

    // Where the output points of the call end once it is processed: the
    // frames left out for the latency end a stretch of their own.
    Cuts outputCuts() const
    {
        return {skip_ > 0 ? static_cast<std::uint32_t>(skip_) : pointFrames_ - output_.filled, pointFrames_};
    }

    // The same call's output, its stretches' peaks in outputStretchPeaks(),
    // the gains it applied and its lights. Output point k pairs with input
    // point k, which came `skip` frames before it.
    void takeOutput(std::uint32_t frames, const dsp::GainRange& applied, const OutputLights& lit)
    {
        const auto skipped = static_cast<std::uint32_t>(std::min<std::int64_t>(skip_, frames));
        skip_ -= skipped;
        const float* peak = outputStretchPeaks() + (skipped > 0 ? 1 : 0);  // the frames no point shows
        stretches(output_, skipped, frames, [&](bool complete) {
            output_.peak = std::max(output_.peak, *peak++);
            gains_.include(applied);
            lights_.include(lit);
            if (!complete) return;
            const float input = outputPoints_ < inputPoints_ ? inputPeaks_[outputPoints_ & (kInputPoints - 1)] : 0.0f;
            ring_.push({input, output_.peak, gains_, lights_});
            ++outputPoints_;
            output_.peak = 0.0f;
            gains_ = dsp::kUnityGain;
            lights_ = kNoLights;
        });
    }

private:
    // Input points waiting for their output: the longest latency's worth of
    // the shortest points, and the point being filled.
    static constexpr std::size_t kInputPoints = 512;
    static_assert(kInputPoints > dsp::kRingFrames / kMinPointFrames + 1 && (kInputPoints & (kInputPoints - 1)) == 0);
    // A call's stretches: one for each point of the shortest it can end, and
    // the rest after the last.
    static constexpr std::size_t kCallStretches = kMaxCallFrames / kMinPointFrames + 1;

    struct Stretch {
        float peak = 0.0f;
        std::uint32_t filled = 0;  // frames in the point being collected
    };

    // Starts the points afresh at `latency`: at the first call after reset,
    // and wherever the latency changes (a Delay change), since the host hears
    // the audio anew from then on. The points that waited for their output
    // are dropped: it comes later or earlier than they were paired for.
    void realign(std::int32_t latency)
    {
        latency_ = latency;
        skip_ = std::clamp<std::int32_t>(latency, 0, dsp::kRingFrames);
        input_ = output_ = Stretch{};
        inputPoints_ = outputPoints_ = 0;
        gains_ = dsp::kUnityGain;
        lights_ = kNoLights;
    }

    // Walks frames [from, frames) in stretches that end where a point of
    // `stretch` does (the cuts that the tap named), calling `done(complete)`
    // for each.
    template <class Done>
    void stretches(Stretch& stretch, std::uint32_t from, std::uint32_t frames, Done&& done)
    {
        while (from < frames) {
            const std::uint32_t to = std::min(frames, from + pointFrames_ - stretch.filled);
            stretch.filled += to - from;
            const bool complete = stretch.filled == pointFrames_;
            if (complete) stretch.filled = 0;
            done(complete);
            from = to;
        }
    }

    DisplayRing& ring_;
    std::uint32_t pointFrames_ = 1;
    std::int32_t latency_ = -1;  // the latency the points are aligned for; -1 before the first call
    std::int64_t skip_ = 0;      // output frames still to leave out
    Stretch input_, output_;
    float inputPeaks_[kInputPoints] = {};
    std::uint64_t inputPoints_ = 0, outputPoints_ = 0;  // complete since reset
    dsp::GainRange gains_ = dsp::kUnityGain;
    OutputLights lights_ = kNoLights;
    float stretchPeaks_[2][kCallStretches];  // the input's, the output's
};

}  // namespace morvane::plugin
