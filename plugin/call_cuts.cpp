/*
 * Splits a call at value changes: audio up to a change runs with the old values, then the new one
 * is stored for the next stretch. With 64 frames and a change at 16, take runs 0 to 16 and finish
 * runs 16 to 64.
 */
#include "plugin/call_cuts.h"

#include <algorithm>

#include "plugin/control_bytes.h"
#include "plugin/settings.h"

namespace morvane::plugin {

CallCuts::CallCuts(PluginProcessor& processor, Controls controls, Values values, const std::optional<CallAudio>& audio,
                   std::uint32_t frames)
    : processor_(processor), controls_(controls), values_(values), audio_(audio), frames_(frames)
{}

bool CallCuts::changesByte(int param, float value) const { return changesControl(param, values_[param], value); }

void CallCuts::take(std::uint32_t frame, int param, float value)
{
    // The run must precede the store, since the engine reads these values through the control
    // pointers.
    if (changesByte(param, value)) runTo(frame);
    values_[param] = value;
}

void CallCuts::finish()
{
    runTo(frames_);
    processor_.publishMeters();
}

void CallCuts::runTo(std::uint32_t frame)
{
    const std::uint32_t until = std::min(frame, frames_);
    processor_.applyControls(controls_);
    if (audio_ && until > done_) {
        const float* from[2] = {};
        float* to[2] = {};
        for (int ch = 0; ch < processor_.channels(); ++ch) {
            from[ch] = audio_->in[ch] + done_;
            to[ch] = audio_->out[ch] + done_;
        }
        processor_.run(from, to, until - done_);
    }
    // A frame earlier than one already reached runs nothing and does not move the position back.
    done_ = std::max(done_, until);
}

}  // namespace morvane::plugin
