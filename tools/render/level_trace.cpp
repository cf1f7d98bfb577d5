/*
 * Reduces streams of samples and of applied gains to one value per point, and turns the finished
 * series into changes, point ranges and text rows. Both meters work alike: they use up their
 * skipped frames first, fill a point across as many calls as it takes, and store it when full.
 * Their series then sit side by side in a LevelTrace, where one index means the same stretch of
 * audio.
 */
#include "tools/render/level_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace morvane::tools {

PeakMeter::PeakMeter(std::int64_t pointFrames, int channels, std::int64_t skipFrames)
    : pointFrames_(pointFrames), channels_(channels), skip_(skipFrames)
{}

void PeakMeter::add(const float* samples, std::int64_t frames)
{
    // The skip may span calls: with 100 frames to skip and calls of 64, the first is left out
    // whole and the second loses 36.
    const std::int64_t skipped = std::min(skip_, frames);
    skip_ -= skipped;
    for (std::int64_t i = skipped; i < frames; ++i) {
        for (int ch = 0; ch < channels_; ++ch) {
            // A NaN counts as an infinite peak: the point is not finite.
            const float x = samples[i * channels_ + ch];
            // std::max alone would drop a NaN, as every comparison with it is false.
            peak_ = std::max(peak_, std::isnan(x) ? HUGE_VALF : std::fabs(x));
        }
        if (++filled_ == pointFrames_) {
            peaks_.push_back(peak_);
            peak_ = 0.0f;
            filled_ = 0;
        }
    }
}

std::vector<double> PeakMeter::levels() const
{
    std::vector<double> dbfs;
    dbfs.reserve(peaks_.size() + 1);
    auto toDbfs = [](float peak) { return peak > 0.0f ? std::max(kSilentDbfs, 20.0 * std::log10(peak)) : kSilentDbfs; };
    for (float peak : peaks_) dbfs.push_back(toDbfs(peak));
    // The unfinished point is reported but not closed, so metering can go on after this call.
    if (filled_ > 0) dbfs.push_back(toDbfs(peak_));
    return dbfs;
}

GainMeter::GainMeter(std::int64_t pointFrames, std::int64_t skipFrames) : pointFrames_(pointFrames), skip_(skipFrames)
{}

void GainMeter::add(std::int64_t frames, const dsp::GainRange& applied)
{
    const std::int64_t skipped = std::min(skip_, frames);
    skip_ -= skipped;
    for (std::int64_t left = frames - skipped; left > 0;) {
        // A call that crosses a border counts for both points: with 240 frames a point and 200
        // filled, a call of 64 gives 40 to this one and 24 to the next.
        gains_.include(applied);
        const std::int64_t taken = std::min(left, pointFrames_ - filled_);
        left -= taken;
        filled_ += taken;
        if (filled_ == pointFrames_) {
            points_.push_back(gains_);
            gains_ = dsp::kUnityGain;
            filled_ = 0;
        }
    }
}

std::vector<dsp::GainRange> GainMeter::points() const
{
    std::vector<dsp::GainRange> all = points_;
    if (filled_ > 0) all.push_back(gains_);
    return all;
}

// appliedGains is not counted here, yet liftDb and cutDb index it, so it must be at least this
// long.
std::size_t LevelTrace::points() const { return std::min(inputDbfs.size(), outputDbfs.size()); }

double LevelTrace::change(std::size_t k) const
{
    // Tested first, as two silent levels would otherwise fall under the next line and give NaN.
    if (inputDbfs[k] <= kSilentDbfs && outputDbfs[k] <= kSilentDbfs) return 0.0;
    if (inputDbfs[k] < kQuietestChangedDbfs) return std::numeric_limits<double>::quiet_NaN();
    return outputDbfs[k] - inputDbfs[k];
}

PointRange pointsBetween(std::size_t points, double pointSeconds, double fromSeconds, double toSeconds)
{
    const double n = double(points);
    // Clamped while still a double, since converting an infinite end to an integer is undefined.
    // With 5 ms points, 0.012 to 0.021 s gives [2, 5); a reversed window comes out empty.
    const double first = std::clamp(std::floor(fromSeconds / pointSeconds), 0.0, n);
    const double last = std::clamp(std::ceil(toSeconds / pointSeconds), first, n);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

PointRange pointsBetween(const LevelTrace& trace, double fromSeconds, double toSeconds)
{
    return pointsBetween(trace.points(), trace.pointSeconds(), fromSeconds, toSeconds);
}

// The range is not checked against the trace: `last` must not exceed points().
std::string traceRows(const LevelTrace& trace, PointRange range)
{
    std::string rows;
    char row[128];
    for (std::size_t k = range.first; k < range.last; ++k) {
        std::snprintf(row, sizeof row, "%.4f,%.2f,%.2f,%.2f,%.2f,%.2f\n", k * trace.pointSeconds(), trace.inputDbfs[k],
                      trace.outputDbfs[k], trace.change(k), trace.liftDb(k), trace.cutDb(k));
        rows += row;
    }
    return rows;
}

}  // namespace morvane::tools
