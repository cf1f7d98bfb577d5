// What the editor draws, handed over from the audio thread: one display point
// per kPointSeconds of audio, as the host hears it. A point holds the input's
// peak, the output's peak (each over every channel, linear) and the lowest
// and highest gain the machine applied to its output frames.
//
// The host lines the output up with the input by the latency L, so point k
// covers the input frames [kP, (k+1)P) and the output frames [L + kP,
// L + (k+1)P) of P frames each: the first L output frames after activation are
// left out, and each input point waits in a ring for its output. The gains of
// each processing call go to every point the call reaches into, as the render
// tool's trace counts them.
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

// The point frames for a rate: kPointSeconds, at least one frame.
inline std::int64_t pointFramesAt(std::int32_t sampleRate)
{
    return std::max<std::int64_t>(1, std::llround(sampleRate * kPointSeconds));
}

struct DisplayPoint {
    float inputPeak;
    float outputPeak;
    dsp::GainRange gains;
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

// Five seconds of points at any rate (the editor drains it 60 times a
// second), and whether an editor is watching it.
struct DisplayRing : SpscRing<DisplayPoint, 1024> {
    std::atomic<bool> watched{false};
};

// A point's peak: the largest magnitude of the samples it took, NaN left
// out. It takes samples a vector at a time (`Lanes`, the compiler's vector
// type of four or eight floats), two vectors a step into two running maxima,
// so that one step does not wait on the last; the processing layer feeds it
// from the copies it makes of the audio anyway.
template <class Lanes>
class RunningPeak {
public:
    void take(const Lanes& a, const Lanes& b)
    {
        // The magnitudes: each lane without its sign bit.
        const Lanes x = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(a) & 0x7fffffff),
                    y = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(b) & 0x7fffffff);
        // A NaN compares false, so it leaves the maxima as they were.
        even_ = x > even_ ? x : even_;
        odd_ = y > odd_ ? y : odd_;
    }
    void take(float x) { single_ = std::fabs(x) > single_ ? std::fabs(x) : single_; }

    float value() const
    {
        // The upper lanes folded onto the lower until one is left.
        Lanes m = even_ > odd_ ? even_ : odd_, upper;
        if constexpr (kLanes == 8) {
            upper = __builtin_shuffle(m, Bits{4, 5, 6, 7});
            m = upper > m ? upper : m;
        }
        upper = __builtin_shuffle(m, Bits{2, 3});
        m = upper > m ? upper : m;
        upper = __builtin_shuffle(m, Bits{1});
        m = upper > m ? upper : m;
        return std::max(single_, m[0]);
    }

private:
    static constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(float);
    static_assert(kLanes == 4 || kLanes == 8);
    // The integer vector of the same lanes (what comparing two gives).
    using Bits = decltype(Lanes{} < Lanes{});

    Lanes even_ = {}, odd_ = {};
    float single_ = 0.0f;
};

// The audio thread's side: collects points around the processing calls and
// pushes each one whole. It reads no audio itself: the processing layer
// hands it the peak of each stretch of frames it asks for, so that the peaks
// come from the copies that layer makes of every call anyway.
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
    // the first processing call's latency are left out. (A host restarts
    // the plugin when the latency changes.)
    void reset(std::int32_t sampleRate)
    {
        pointFrames_ = pointFramesAt(sampleRate);
        skip_ = -1;
        input_ = output_ = Stretch{};
        inputPoints_ = outputPoints_ = 0;
        gains_ = dsp::kUnityGain;
    }

    // A call of `frames` (at most kMaxCallFrames) input frames, before it is
    // processed with `latency` frames of latency. `peak(from, to)` gives the
    // peak over every channel of its frames [from, to); the tap asks for
    // stretches in order that together cover the call once, so `peak` may
    // copy the frames as it goes.
    template <class Peak>
    void takeInput(std::uint32_t frames, std::int32_t latency, Peak&& peak)
    {
        if (skip_ < 0) skip_ = std::clamp<std::int32_t>(latency, 0, dsp::kRingFrames);
        stretches(input_, 0, frames, [&](std::uint32_t from, std::uint32_t to, bool complete) {
            input_.peak = std::max(input_.peak, peak(from, to));
            if (!complete) return;
            inputPeaks_[inputPoints_++ & (kInputPoints - 1)] = input_.peak;
            input_.peak = 0.0f;
        });
    }

    // The same call's output once processed, and the gains it applied;
    // `peak` as for the input, over its output frames, the ones left out
    // for the latency included. Output point k pairs with input point k,
    // which came `skip` frames before it.
    template <class Peak>
    void takeOutput(std::uint32_t frames, const dsp::GainRange& applied, Peak&& peak)
    {
        const auto skipped = static_cast<std::uint32_t>(std::min<std::int64_t>(skip_, frames));
        skip_ -= skipped;
        if (skipped > 0) peak(0, skipped);  // frames no point shows
        stretches(output_, skipped, frames, [&](std::uint32_t from, std::uint32_t to, bool complete) {
            output_.peak = std::max(output_.peak, peak(from, to));
            gains_.include(applied);
            if (!complete) return;
            const float input = outputPoints_ < inputPoints_ ? inputPeaks_[outputPoints_ & (kInputPoints - 1)] : 0.0f;
            ring_.push({input, output_.peak, gains_});
            ++outputPoints_;
            output_.peak = 0.0f;
            gains_ = dsp::kUnityGain;
        });
    }

private:
    // Input points waiting for their output: the longest latency's worth at
    // one frame a point, and the point being filled.
    static constexpr std::size_t kInputPoints = 4096;
    static_assert(kInputPoints > dsp::kRingFrames + 1 && (kInputPoints & (kInputPoints - 1)) == 0);

    struct Stretch {
        float peak = 0.0f;
        std::int64_t filled = 0;  // frames in the point being collected
    };

    // Walks frames [from, frames) in stretches that end where a point of
    // `stretch` does, calling `done(from, to, complete)` for each.
    template <class Done>
    void stretches(Stretch& stretch, std::uint32_t from, std::uint32_t frames, Done&& done)
    {
        while (from < frames) {
            const auto to =
                static_cast<std::uint32_t>(std::min<std::int64_t>(frames, from + pointFrames_ - stretch.filled));
            stretch.filled += to - from;
            const bool complete = stretch.filled == pointFrames_;
            if (complete) stretch.filled = 0;
            done(from, to, complete);
            from = to;
        }
    }

    DisplayRing& ring_;
    std::int64_t pointFrames_ = 1;
    std::int64_t skip_ = -1;  // output frames still to leave out; -1 before the first call
    Stretch input_, output_;
    float inputPeaks_[kInputPoints] = {};
    std::uint64_t inputPoints_ = 0, outputPoints_ = 0;  // complete since reset
    dsp::GainRange gains_ = dsp::kUnityGain;
};

}  // namespace morvane::plugin
