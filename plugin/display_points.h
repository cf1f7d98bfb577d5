// What the editor draws, handed over from the audio thread: one display point
// per kPointSeconds of audio, as the host hears it. A point holds the input's
// peak, the output's peak (each over every channel, linear) and the lowest
// and highest gain the machine applied to its output frames.
//
// The host lines the output up with the input by the latency L, so point k
// covers the input frames [kP, (k+1)P) and the output frames [L + kP,
// L + (k+1)P) of P frames each: the first L output frames after activation are
// left out, and each input point waits in a ring for its output. Where L
// changes (a Delay change), the points start afresh from there, as at
// activation. The gains of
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
#include <cstring>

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

// The audio thread's side: collects points around the processing calls and
// pushes each one whole. A processing call of more than kMaxCallFrames goes
// through in pieces of that size.
class DisplayTap {
public:
    static constexpr std::uint32_t kMaxCallFrames = 2048;

    explicit DisplayTap(DisplayRing& ring) : ring_(ring) {}

    // Whether an editor watches the ring now. The points themselves are
    // published by the ring's own indices.
    bool watched() const { return ring_.watched.load(std::memory_order_relaxed); }

    // Starts afresh at `sampleRate` (activation): as many output frames as
    // the first processing call's latency are left out.
    void reset(std::int32_t sampleRate)
    {
        pointFrames_ = pointFramesAt(sampleRate);
        latency_ = -1;
    }

    // Runs `process(in, out, frames)`, which returns the gains it applied, in
    // pieces of at most kMaxCallFrames, collecting each piece's points. `in`
    // and `out` hold `channels` buffers; each output may be its input.
    template <class Process>
    void run(const float* const* in, float* const* out, int channels, std::uint32_t frames, std::int32_t latency,
             Process&& process)
    {
        if (latency != latency_) realign(latency);
        for (std::uint32_t done = 0; done < frames; done += kMaxCallFrames) {
            const std::uint32_t n = std::min(frames - done, kMaxCallFrames);
            const float* pieceIn[2] = {in[0] + done, in[channels - 1] + done};
            float* pieceOut[2] = {out[0] + done, out[channels - 1] + done};
            takeInput(pieceIn, channels, n);
            const dsp::GainRange applied = process(pieceIn, pieceOut, n);
            takeOutput(pieceOut, channels, n, applied);
        }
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
    }

    // The largest magnitude of frames [from, to) of `channels` buffers (NaN
    // left out), four samples an operation in two running maxima of the
    // compiler's vector type.
    static float peakOf(const float* const* buffers, int channels, std::uint32_t from, std::uint32_t to)
    {
        using Lanes = float __attribute__((vector_size(16)));
        using Bits = std::int32_t __attribute__((vector_size(16)));
        constexpr Bits kMagnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
        const auto magnitude = [&](const float* at) {
            Lanes x;
            std::memcpy(&x, at, sizeof x);
            return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(x) & kMagnitude);
        };
        Lanes even = {}, odd = {};
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch) {
            const float* x = buffers[ch];
            std::uint32_t i = from;
            for (; i + 8 <= to; i += 8) {
                const Lanes a = magnitude(x + i), b = magnitude(x + i + 4);
                even = a > even ? a : even;
                odd = b > odd ? b : odd;
            }
            for (; i < to; ++i) peak = std::fabs(x[i]) > peak ? std::fabs(x[i]) : peak;
        }
        for (int j = 0; j < 4; ++j) peak = std::max({peak, even[j], odd[j]});
        return peak;
    }

    // Walks `frames` frames in stretches that end where a point of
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

    void takeInput(const float* const* in, int channels, std::uint32_t frames)
    {
        stretches(input_, 0, frames, [&](std::uint32_t from, std::uint32_t to, bool complete) {
            input_.peak = std::max(input_.peak, peakOf(in, channels, from, to));
            if (!complete) return;
            inputPeaks_[inputPoints_++ & (kInputPoints - 1)] = input_.peak;
            input_.peak = 0.0f;
        });
    }

    // Output point k pairs with input point k, which came `skip` frames
    // before it.
    void takeOutput(const float* const* out, int channels, std::uint32_t frames, const dsp::GainRange& applied)
    {
        const auto skipped = static_cast<std::uint32_t>(std::min<std::int64_t>(skip_, frames));
        skip_ -= skipped;
        stretches(output_, skipped, frames, [&](std::uint32_t from, std::uint32_t to, bool complete) {
            output_.peak = std::max(output_.peak, peakOf(out, channels, from, to));
            gains_.include(applied);
            if (!complete) return;
            const float input = outputPoints_ < inputPoints_ ? inputPeaks_[outputPoints_ & (kInputPoints - 1)] : 0.0f;
            ring_.push({input, output_.peak, gains_});
            ++outputPoints_;
            output_.peak = 0.0f;
            gains_ = dsp::kUnityGain;
        });
    }

    DisplayRing& ring_;
    std::int64_t pointFrames_ = 1;
    std::int32_t latency_ = -1;  // the latency the points are aligned for; -1 before the first call
    std::int64_t skip_ = 0;      // output frames still to leave out
    Stretch input_, output_;
    float inputPeaks_[kInputPoints] = {};
    std::uint64_t inputPoints_ = 0, outputPoints_ = 0;  // complete since reset
    dsp::GainRange gains_ = dsp::kUnityGain;
};

}  // namespace morvane::plugin
