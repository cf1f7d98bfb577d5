// The editor's side of the display: the last kShownPoints display points,
// drained from the audio thread's ring as each picture is drawn, and the
// scales the picture draws them on (those of the render tool's plot).
#pragma once

#include <cstddef>
#include <vector>

#include "plugin/display_points.h"

namespace morvane::editor {

// Four seconds of points.
inline constexpr std::size_t kShownPoints = 800;
// A light stays lit for 0.75 s after what lit it, long enough to be seen
// after a single hit.
inline constexpr std::size_t kLightHoldPoints = 150;
static_assert(kLightHoldPoints <= kShownPoints);

// The level axis, dBFS peak per point.
inline constexpr double kLowestShownDbfs = -60.0;
inline constexpr double kHighestShownDbfs = 0.0;

struct GainAxis {
    double bottomDb;  // at most -6 dB, at least the cut meter's bottom
    double topDb;     // at least +6 dB, at most the lift meter's top
};

class DisplayHistory {
public:
    DisplayHistory() : points_(kShownPoints, kQuiet) {}

    // Takes every point the ring holds; false where there was none.
    bool drain(plugin::DisplayRing& ring);
    // Forgets what it showed (the editor opened anew).
    void clear();

    // Point `i` of the shown ones, oldest first.
    const plugin::DisplayPoint& at(std::size_t i) const { return points_[(next_ + i) % kShownPoints]; }
    // Points taken since the last clear().
    std::size_t received() const { return received_; }

    // The shown gains' axis: their extremes rounded out to 6 dB steps, within
    // the meters' scales, and never less than +-6 dB.
    GainAxis gainAxis() const;
    // The lights of the last kLightHoldPoints points, each lit where any was.
    plugin::OutputLights heldLights() const;

private:
    static constexpr plugin::DisplayPoint kQuiet = {0.0f, 0.0f, dsp::kUnityGain, plugin::kNoLights};
    std::vector<plugin::DisplayPoint> points_;
    std::size_t next_ = 0;  // where the next point goes: the oldest
    std::size_t received_ = 0;
};

// A linear peak in dBFS on the level axis.
double levelDbfs(float peak);

}  // namespace morvane::editor
