// A stereo machine run as a plugin runs it (plugin::PluginProcessor), with or
// without a display: planar audio in host calls of a fixed length, the
// display points collected around every call.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/plugin_processor.h"

namespace morvane::display_testing {

class TappedMachine {
public:
    TappedMachine(std::int32_t rate, const params::ParameterBytes& bytes, bool shown = true)
        : machine_(2, rate, shown ? &ring_ : nullptr), host_(bytes)
    {
        ring_.watched = shown;
        machine_.activate();
        machine_.applyControls(host_.controls);
    }

    std::int32_t latency() const { return machine_.latencyFrames(); }
    // The host sets a parameter, for the calls from the next on.
    void set(int param, float value) { host_.values[param] = value; }
    plugin::DisplayRing& ring() { return ring_; }
    const plugin::PluginProcessor& processor() const { return machine_; }

    // One host call over `frames` frames of the planar `left` and `right`,
    // in place.
    void call(float* left, float* right, std::uint32_t frames)
    {
        float* buffers[2] = {left, right};
        machine_.applyControls(host_.controls);
        machine_.run(buffers, buffers, frames);
        machine_.publishMeters();
    }

private:
    plugin::DisplayRing ring_;
    plugin::PluginProcessor machine_;
    testing::HostControls host_;
};

// Splits interleaved stereo into its two channels.
struct Planar {
    std::vector<float> left, right;
};

inline Planar planar(const std::vector<float>& interleaved)
{
    Planar p;
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        p.left.push_back(interleaved[i]);
        p.right.push_back(interleaved[i + 1]);
    }
    return p;
}

}  // namespace morvane::display_testing
