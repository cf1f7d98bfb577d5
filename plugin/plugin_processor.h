// What every plugin format shares: the engine driven as a plugin host drives
// it, its controls gliding (engine/gliding_engine.h). The controls go to the
// engine only where they changed, Master Gain between its steps too; the host's
// planar audio goes through the engine in calls of at most kCallFrames
// frames, interleaved for stereo, as the Windows library's host would hand it
// over; the lift and cut meters hold what the calls applied. The display's peaks are taken from the copies
// this layer makes of the audio anyway (into the interleaved buffer and back
// for stereo), so an open editor costs the audio thread little beyond them.
// Each format's glue hands its host's calls here, cut wherever a control
// changes within them.
//
// Nothing after construction allocates, locks or logs.
#pragma once

#include <cstdint>
#include <optional>

#include "dsp/block.h"
#include "engine/gliding_engine.h"
#include "plugin/control_bytes.h"
#include "plugin/display_points.h"
#include "plugin/held_meters.h"
#include "plugin/parameter_table.h"

namespace morvane::plugin {

// The engine gets at most this many frames a call. A call ends where one of
// the core's blocks ends, so cutting a run into calls gives the same result
// as one call over the whole run.
inline constexpr std::uint32_t kCallFrames = 256;
static_assert(kCallFrames % dsp::kBlockSize == 0);

class PluginProcessor {
public:
    // The engine for `channels` (1 or 2) at `sampleRate`. With a `display`,
    // every run while an editor watches it hands it the points of its audio.
    PluginProcessor(int channels, std::int32_t sampleRate, DisplayRing* display = nullptr);

    int channels() const { return channels_; }
    std::int32_t sampleRate() const { return sampleRate_; }

    // Starts the engine afresh (prepareRate); the next applyControls hands
    // it every control again, and the meters forget what they held.
    void activate();

    // Hands the engine the controls that changed since the last call.
    // `controls` point at the host's values in parameter order; a null one
    // stands for the parameter's default.
    void applyControls(const float* const (&controls)[kPluginParameterCount]);

    // Runs `frames` frames from `in` to `out`, one buffer per channel; each
    // output may be its input. A host's call may come in several runs.
    void run(const float* const* in, float* const* out, std::uint32_t frames);
    // The host's call is done: its runs' gains go to the meters.
    void publishMeters();

    // The frames by which the engine delays the audio now, bypassed or not.
    std::int32_t latencyFrames() const { return engine_.latencyFrames(); }

    double liftDb() const { return meters_.liftDb(); }
    double cutDb() const { return meters_.cutDb(); }

    const engine::GlidingEngine& engine() const { return engine_; }

    // The stereo path's copies of one vector width (the .cpp's own).
    struct StereoCopies;

private:
    // Runs go through in pieces of at most this many frames, each a call of
    // its own to the display; stereo pieces are interleaved a call at a time.
    static constexpr std::uint32_t kPieceFrames = DisplayTap::kMaxCallFrames;
    static_assert(kPieceFrames % kCallFrames == 0, "pieces end where calls do");

    // The display that this run's points go to: one an editor watches, or
    // none. A display that an editor starts to watch starts afresh, as at
    // activation, having seen none of the audio before. The engine looks
    // for output beyond full scale only while one does.
    DisplayTap* watchedDisplay();
    // One piece, its points handed to `display` where there is one; the
    // gains it applied.
    dsp::GainRange runMono(const float* in, float* out, std::uint32_t frames, DisplayTap* display);
    dsp::GainRange runStereo(const float* const* in, float* const* out, std::uint32_t frames, DisplayTap* display);

    int channels_;
    std::int32_t sampleRate_;
    engine::GlidingEngine engine_;
    params::ParameterBlock changed_;  // the bytes of the latest applyControls
    SentBytes sent_;
    HeldMeters meters_;
    std::optional<DisplayTap> display_;
    const StereoCopies& copies_;                     // the widest this CPU runs
    bool displayWatched_ = false;                    // by the last run
    dsp::GainRange pendingGains_ = dsp::kUnityGain;  // of the runs since publishMeters
    std::int64_t pendingFrames_ = 0;
    alignas(64) float interleaved_[2 * kCallFrames];  // a cache line's worth a step for the engine
};

}  // namespace morvane::plugin
