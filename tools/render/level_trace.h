// Level over time of the input and of the output: for each point of a few
// milliseconds, the peak over both channels in dBFS, and the output's change
// against the input. The output is metered from its latency on, so point k of
// both series covers the same audio and the change is the machine's gain there.
// Beside them the lift and cut meters of the plugin, from the gains the
// machine applied to the output frames of each point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/shaper_core.h"
#include "engine/gain_meters.h"
#include "plugin/display_points.h"

namespace morvane::tools {

// The points are the plugins' display points.
using plugin::kPointSeconds;
using plugin::pointFramesAt;
inline constexpr double kSilentDbfs = -120.0;  // the level of digital silence
// Below this input level the change is not shown: the ratio of two near
// silences says nothing about the shaping.
inline constexpr double kQuietestChangedDbfs = -80.0;

// Collects the peak of each point of `pointFrames` frames, after leaving out
// the first `skipFrames`.
class PeakMeter {
public:
    PeakMeter(std::int64_t pointFrames, int channels, std::int64_t skipFrames);
    void add(const float* samples, std::int64_t frames);
    // The level of every point in dBFS, a last partial point included;
    // +infinity for a point holding a NaN or an infinity.
    std::vector<double> levels() const;

private:
    std::int64_t pointFrames_;
    int channels_;
    std::int64_t skip_;
    std::int64_t filled_ = 0;  // frames in the point being collected
    float peak_ = 0.0f;
    std::vector<float> peaks_;
};

// Collects the gains applied to each point of `pointFrames` frames, after
// leaving out the first `skipFrames`, from the gains each host call reports
// for its frames: a point shows the extremes of every call that reaches into
// it (exactly its own frames' with calls of one frame).
class GainMeter {
public:
    GainMeter(std::int64_t pointFrames, std::int64_t skipFrames);
    // One host call's `frames` frames and the gains it applied.
    void add(std::int64_t frames, const dsp::GainRange& applied);
    // The gains of every point, a last partial point included.
    std::vector<dsp::GainRange> points() const;

private:
    std::int64_t pointFrames_;
    std::int64_t skip_;
    std::int64_t filled_ = 0;  // frames in the point being collected
    dsp::GainRange gains_ = dsp::kUnityGain;
    std::vector<dsp::GainRange> points_;
};

struct LevelTrace {
    std::int32_t sampleRate;
    std::int64_t pointFrames;
    std::vector<double> inputDbfs;
    std::vector<double> outputDbfs;
    std::vector<dsp::GainRange> appliedGains;  // point by point with the output

    double pointSeconds() const { return double(pointFrames) / sampleRate; }
    // Points where both series have a value.
    std::size_t points() const;
    // Output against input at point k in dB; 0 where both are silent, NaN
    // where only the input is too quiet.
    double change(std::size_t k) const;
    // The meters at point k, in dB.
    double liftDb(std::size_t k) const { return engine::liftDb(appliedGains[k]); }
    double cutDb(std::size_t k) const { return engine::cutDb(appliedGains[k]); }
};

// Points [first, last) covering the seconds from..to (clipped to the trace).
struct PointRange {
    std::size_t first;
    std::size_t last;
};
PointRange pointsBetween(const LevelTrace& trace, double fromSeconds, double toSeconds);
// The same for `points` points of `pointSeconds` each.
PointRange pointsBetween(std::size_t points, double pointSeconds, double fromSeconds, double toSeconds);

// "time_s,input_dbfs,output_dbfs,change_db,lift_db,cut_db" rows for the
// points of `range`, time at each point's start, NaN where the change is not
// shown.
std::string traceRows(const LevelTrace& trace, PointRange range);
inline constexpr const char* kTraceHeader = "time_s,input_dbfs,output_dbfs,change_db,lift_db,cut_db\n";

}  // namespace morvane::tools
