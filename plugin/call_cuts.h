// One host process call through the engine, cut where a control changes:
// the audio runs in stretches between the frames at which a value changes
// the byte the engine has (or Master Gain's value), each change handed to
// the engine at its frame,
// so the output is that of the engine called at those frames. A value that
// rounds to the byte the engine has cuts nothing; neither does anything
// else a host's call carries. Each format reads its own events and hands
// their changes here in the order the host gave them.
//
// Nothing here allocates, locks or logs.
#pragma once

#include <cstdint>
#include <optional>

#include "params/parameter_block.h"
#include "plugin/call_audio.h"
#include "plugin/plugin_processor.h"

namespace morvane::plugin {

class CallCuts {
public:
    using Controls = const float* const (&)[kPluginParameterCount];
    using Values = float (&)[kPluginParameterCount];

    // A call of `frames` frames over `audio` (none: only the controls
    // change) for `engine`, which takes `controls`, pointers at the host's
    // `values`.
    CallCuts(PluginProcessor& processor, Controls controls, Values values, const std::optional<CallAudio>& audio,
             std::uint32_t frames);

    // Whether `value` stands for another byte of `param` than the one the
    // audio runs with now (another value, for Master Gain).
    bool changesByte(int param, float value) const;

    // The host's `value` of `param` from `frame` of the call on (a frame
    // beyond the call is its end).
    void take(std::uint32_t frame, int param, float value);

    // Every parameter's byte of `bytes` from `frame` on, in one cut (a
    // preset); `changed(param)` hears of each whose byte it changes.
    template <class Changed>
    void takeAll(std::uint32_t frame, const PluginBytes& bytes, Changed&& changed)
    {
        bool cut = false;
        for (int param = 0; param < kPluginParameterCount; ++param) {
            if (!changesByte(param, bytes[param])) continue;
            if (!cut) runTo(frame);
            cut = true;
            values_[param] = bytes[param];
            changed(param);
        }
    }

    // Runs the rest of the call; its gains go to the meters.
    void finish();

private:
    // Hands the engine the controls as they are, and runs the audio up to
    // `frame`.
    void runTo(std::uint32_t frame);

    PluginProcessor& processor_;
    Controls controls_;
    Values values_;
    std::optional<CallAudio> audio_;
    std::uint32_t frames_;
    std::uint32_t done_ = 0;
};

}  // namespace morvane::plugin
