// What the editor draws, handed over from the audio thread: one display point
// per kPointSeconds of audio, as the host hears it. A point holds the input's
// peak, the output's peak (each over every channel, linear) and the lowest
// and highest gain the machine applied to its output frames.
//
// The host lines the output up with the input by the latency L, so point k
// covers the input frames [kP, (k+1)P) and the output frames [L + kP,
// L + (k+1)P) of P frames each: the first L output frames after activation are
// left out, and the input reaches the point through a ring of its frames'
// peaks, L frames late. The gains of each processing call go to every point
// the call reaches into, as the render tool's trace counts them.
//
// The audio thread is the ring's only producer and the editor its only
// consumer; neither ever waits for the other. A point that finds the ring
// full is dropped, so an editor that is closed or slow costs the audio thread
// nothing but the dropped point. Nothing here allocates after construction.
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

// Five seconds of points at any rate: the editor drains it 60 times a second.
using DisplayRing = SpscRing<DisplayPoint, 1024>;

// The audio thread's side: collects points around the processing calls and
// pushes each one whole. A processing call of more than kMaxCallFrames goes
// through in pieces of that size.
class DisplayTap {
public:
    static constexpr std::uint32_t kMaxCallFrames = 2048;

    explicit DisplayTap(DisplayRing& ring) : ring_(ring) {}

    // Starts afresh at `sampleRate` (activation): as many output frames as
    // the first processing call's latency are left out.
    void reset(std::int32_t sampleRate)
    {
        pointFrames_ = pointFramesAt(sampleRate);
        std::fill(std::begin(inputPeaks_), std::end(inputPeaks_), 0.0f);
        written_ = 0;
        skip_ = -1;
        filled_ = 0;
        point_ = kEmptyPoint;
    }

    // Runs `process(in, out, frames)`, which returns the gains it applied, in
    // pieces of at most kMaxCallFrames, collecting each piece's points with
    // the audio delayed by `latency` frames. `in` and `out` hold `channels`
    // buffers; each output may be its input.
    template <class Process>
    void run(const float* const* in, float* const* out, int channels, std::uint32_t frames, std::int32_t latency,
             Process&& process)
    {
        const std::int32_t delay = std::clamp<std::int32_t>(latency, 0, dsp::kRingFrames);
        if (skip_ < 0) skip_ = delay;
        for (std::uint32_t done = 0; done < frames; done += kMaxCallFrames) {
            const std::uint32_t n = std::min(frames - done, kMaxCallFrames);
            const float* pieceIn[2] = {in[0] + done, in[channels - 1] + done};
            float* pieceOut[2] = {out[0] + done, out[channels - 1] + done};
            keepInput(pieceIn, channels, n);
            const dsp::GainRange applied = process(pieceIn, pieceOut, n);
            collect(pieceOut, channels, n, delay, applied);
        }
    }

private:
    static constexpr DisplayPoint kEmptyPoint = {0.0f, 0.0f, dsp::kUnityGain};
    // Room for the longest latency and the piece behind it.
    static constexpr std::size_t kInputFrames = 4096;
    static_assert(kInputFrames >= dsp::kRingFrames + kMaxCallFrames && (kInputFrames & (kInputFrames - 1)) == 0);

    static float framePeak(const float* const* buffers, int channels, std::uint32_t i)
    {
        float peak = std::fabs(buffers[0][i]);
        for (int ch = 1; ch < channels; ++ch) peak = std::max(peak, std::fabs(buffers[ch][i]));
        return peak;
    }

    void keepInput(const float* const* in, int channels, std::uint32_t frames)
    {
        for (std::uint32_t i = 0; i < frames; ++i)
            inputPeaks_[(written_ + i) & (kInputFrames - 1)] = framePeak(in, channels, i);
    }

    // The output frames of a piece that starts at frame written_, beside the
    // input of `delay` frames before them (silence before the first frame).
    void collect(const float* const* out, int channels, std::uint32_t frames, std::int32_t delay,
                 const dsp::GainRange& applied)
    {
        const std::uint32_t skipped = static_cast<std::uint32_t>(std::min<std::int64_t>(skip_, frames));
        skip_ -= skipped;
        bool reached = false;
        for (std::uint32_t i = skipped; i < frames; ++i) {
            const std::uint64_t at = written_ + i;
            const float delayed = at >= std::uint64_t(delay) ? inputPeaks_[(at - delay) & (kInputFrames - 1)] : 0.0f;
            point_.inputPeak = std::max(point_.inputPeak, delayed);
            point_.outputPeak = std::max(point_.outputPeak, framePeak(out, channels, i));
            if (!reached) point_.gains.include(applied);
            reached = true;
            if (++filled_ == pointFrames_) {
                ring_.push(point_);
                point_ = kEmptyPoint;
                filled_ = 0;
                reached = false;
            }
        }
        written_ += frames;
    }

    DisplayRing& ring_;
    std::int64_t pointFrames_ = 1;
    float inputPeaks_[kInputFrames] = {};
    std::uint64_t written_ = 0;  // input frames kept since reset
    std::int64_t skip_ = -1;     // output frames still to leave out; -1 before the first call
    std::int64_t filled_ = 0;    // frames in the point being collected
    DisplayPoint point_ = kEmptyPoint;
};

}  // namespace morvane::plugin
