// A stereo machine run as a plugin runs it, with its display tap: planar
// audio in host calls of a fixed length, each interleaved for the machine,
// the display points collected around every call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/in_process_host.h"
#include "plugin/display_points.h"

namespace morvane::display_testing {

class TappedMachine {
public:
    TappedMachine(std::int32_t rate, const params::ParameterBytes& bytes) : host_(rate), tap_(ring_)
    {
        host_.start(bytes);
        tap_.reset(rate, latency());
    }

    std::int32_t latency() const { return host_.latencyFrames(2); }
    plugin::DisplayRing& ring() { return ring_; }

    // One host call over `frames` frames of the planar `left` and `right`,
    // in place.
    void call(float* left, float* right, std::uint32_t frames)
    {
        float* buffers[2] = {left, right};
        tap_.run(buffers, buffers, 2, frames, latency(), [this](const float* const* in, float* const* out, std::uint32_t n) {
            for (std::uint32_t i = 0; i < n; ++i) {
                interleaved_[2 * i] = in[0][i];
                interleaved_[2 * i + 1] = in[1][i];
            }
            host_.processStereo(interleaved_.get(), std::int32_t(n));
            for (std::uint32_t i = 0; i < n; ++i) {
                out[0][i] = interleaved_[2 * i];
                out[1][i] = interleaved_[2 * i + 1];
            }
            return host_.appliedGains();
        });
    }

private:
    host::InProcessHost host_;
    plugin::DisplayRing ring_;
    plugin::DisplayTap tap_;
    std::unique_ptr<float[]> interleaved_ = std::make_unique<float[]>(2 * plugin::DisplayTap::kMaxCallFrames);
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
